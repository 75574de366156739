# Every layer's sources are compiled once, into object libraries, and the same
# objects make the layer's static library (which the programs, tests and
# benchmarks link), libtorva (shared and static) and the baseline wavexport
# build; only wavexport's AVX build compiles its sources again, with its own
# flags. So the objects are compiled as a shared library needs them:
#   - position independent (CMAKE_POSITION_INDEPENDENT_CODE, set for all);
#   - every name hidden unless a public header marks it for export, so that
#     the libraries' version scripts are the only list of what they show;
#   - each function and datum in its own section, which the libraries' links
#     collect away when nothing of theirs uses it (wavexport takes the
#     decoding side only);
#   - -fno-gnu-unique (GCC): the static data of the C++ runtime's inline
#     functions (std::to_chars's digit table, say) would otherwise be
#     "unique" global symbols, which no tool can make local in libtorva.a.
set(TORVA_OBJECT_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -ffunction-sections
                         -fdata-sections $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)

# torva_add_objects(<name> <source>...): an object library of the sources,
# compiled as above, with the project's root as its include folder. Usage
# requirements (what its headers include) are added with
# target_link_libraries(<name> PUBLIC ...), as for any target.
function(torva_add_objects name)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TORVA_OBJECT_OPTIONS})
endfunction()

# torva_add_layer(<name> <object library>...): the static library of a layer,
# made of those objects, with the project's root as its include folder.
function(torva_add_layer name)
    set(objects)
    foreach(library ${ARGN})
        list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    add_library(${name} STATIC ${objects})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
