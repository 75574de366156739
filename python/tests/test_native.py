"""_native.py against torva.h: the status codes, modes, damage kinds and
record layouts ctypes uses are the ones a C compiler sees."""
import ctypes
import os
import re
import shutil
import subprocess

import pytest

import torva
from torva import _native

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "library",
                      "torva.h")
# torva.h includes torva_constants.h, which the build makes: found beside the
# library in use when that is a build's (TORVA_LIBRARY=<build>/library/...),
# or in TORVA_INCLUDE.
GENERATED = [folder for folder in (
    os.environ.get("TORVA_INCLUDE"),
    os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(torva.library_path()))),
                 "generated")) if folder and os.path.exists(os.path.join(folder,
                                                                        "torva_constants.h"))]
RECORDS = {"torva_info": _native.Info, "torva_damage": _native.Damage,
           "torva_encode_options": _native.EncodeOptions}


def constants():
    """C name and _native value of every constant _native declares."""
    named = {name: getattr(_native, name) for name in dir(_native)
             if re.fullmatch(r"(OK|ERROR_\w+|MODE_\w+|MAX_THREADS)", name)}
    named.update({"DAMAGE_" + kind.upper(): code for code, kind in _native.DAMAGE_KINDS.items()})
    return {"TORVA_" + name: value for name, value in named.items()}


@pytest.fixture(scope="module")
def header_text():
    if not os.path.exists(HEADER):
        pytest.skip("torva.h is not beside the package (not a source tree)")
    with open(HEADER) as f:
        return f.read()


@pytest.fixture(scope="module")
def compiled(header_text, tmp_path_factory):
    """What a C program built against torva.h prints: "name value" lines
    for each constant, and the size and field offsets of each record."""
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler (cc)")
    if not GENERATED:
        pytest.skip("no torva_constants.h of a build (set TORVA_INCLUDE)")
    lines = [f'printf("{name} %lld\\n", (long long){name});' for name in constants()]
    for record, structure in RECORDS.items():
        lines.append(f'printf("sizeof {record} %zu\\n", sizeof({record}));')
        lines += [f'printf("{record}.{field} %zu\\n", offsetof({record}, {field}));'
                  for field, _ in structure._fields_]
    folder = tmp_path_factory.mktemp("native")
    source = folder / "layout.c"
    source.write_text("#include <stddef.h>\n#include <stdio.h>\n#include \"torva.h\"\n"
                      "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    program = folder / "layout"
    subprocess.run([compiler, "-I", os.path.dirname(HEADER), "-I", GENERATED[0], str(source), "-o",
                    str(program)], check=True)
    printed = subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout
    return dict(line.rsplit(" ", 1) for line in printed.splitlines())


def test_constants_are_the_headers(compiled):
    assert {name: int(compiled[name]) for name in constants()} == constants()


@pytest.mark.parametrize("record", RECORDS)
def test_records_are_laid_out_as_in_the_header(compiled, record):
    structure = RECORDS[record]
    assert int(compiled[f"sizeof {record}"]) == ctypes.sizeof(structure)
    for field, _ in structure._fields_:
        assert int(compiled[f"{record}.{field}"]) == getattr(structure, field).offset, field


@pytest.mark.parametrize("prefix", ["TORVA_ERROR_", "TORVA_MODE_", "TORVA_DAMAGE_"])
def test_every_constant_of_the_header_is_declared(header_text, prefix):
    in_header = set(re.findall(rf"\b({prefix}\w+)\s*=", header_text))
    assert in_header and in_header == {name for name in constants() if name.startswith(prefix)}


def test_every_function_declared_is_in_the_header_and_the_library(header_text):
    declared = set(re.findall(r"TORVA_API\s[^;(]*?\b(torva_\w+)\s*\(", header_text))
    assert set(_native._SIGNATURES) == declared
    for name in declared:
        assert hasattr(torva._lib, name)


def test_the_package_exports_every_status_code():
    codes = {name for name in dir(_native) if name.startswith("ERROR_")}
    assert {name: getattr(torva, name) for name in codes} == \
        {name: getattr(_native, name) for name in codes}
