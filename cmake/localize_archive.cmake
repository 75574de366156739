# cmake -P script: leaves only the torva_* functions of torva.h global in
# the static libtorva, as the version script torva.map does for the shared
# one. Run after the archive is built:
#
#   cmake -DARCHIVE=libtorva.a -DLINKER=ld -DOBJCOPY=objcopy -DAR=ar
#         -DRANLIB=ranlib -P localize_archive.cmake
#
# The archive's objects are linked into one relocatable object (ld -r), in
# which every call between the library's own files is already resolved;
# every global symbol but torva_* is then made local (objcopy), and the
# archive is rebuilt around that one object. A host linking the archive
# therefore sees the same names as one linking the shared library, and no
# internal name of ours can clash with one of its own.
#
# Section groups (the COMDAT copies of inline functions and templates) are
# dissolved into plain sections by --force-group-allocation: once their
# symbols are local, a group that a host's objects hold too must not be
# discarded in favour of the host's copy, since our references to it would
# then point nowhere.
foreach(variable ARCHIVE LINKER OBJCOPY AR RANLIB)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "localize_archive.cmake: ${variable} is not set")
    endif()
endforeach()

get_filename_component(name "${ARCHIVE}" NAME_WE)
set(object "${ARCHIVE}.localized.o")
file(REMOVE "${object}")

function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE "${object}")
        message(FATAL_ERROR "localize_archive.cmake: failed (${status}): ${ARGV}")
    endif()
endfunction()

run("${LINKER}" -r --force-group-allocation -o "${object}" --whole-archive "${ARCHIVE}")
run("${OBJCOPY}" --wildcard "--keep-global-symbol=torva_*" "${object}")

# The one member keeps the library's name.
get_filename_component(folder "${ARCHIVE}" DIRECTORY)
set(member "${folder}/${name}.o")
file(RENAME "${object}" "${member}")
file(REMOVE "${ARCHIVE}")
run("${AR}" qc "${ARCHIVE}" "${member}")
run("${RANLIB}" "${ARCHIVE}")
file(REMOVE "${member}")
