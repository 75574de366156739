"""Holds the Python package's ctypes copy of torva.h (python/torva/_native.py)
against the header: every enumerator's value, the numeric macros, every
record's size and its fields' names, order, offsets and sizes (as printed by
the native_layout program, compiled against the header), and every function's
presence and number of arguments.

    check_native.py TORVA_H NATIVE_PY NATIVE_LAYOUT_PROGRAM
"""

import ctypes
import importlib.util
import re
import subprocess
import sys

RECORDS = {"torva_info": "Info", "torva_damage": "Damage",
           "torva_encode_options": "EncodeOptions", "torva_io": "Io", "torva_output": "Output"}
DAMAGE_PREFIX = "TORVA_DAMAGE_"


def load_native(path):
    spec = importlib.util.spec_from_file_location("torva_native_copy", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)  # defines the records; loads no library
    return module


def header_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def enumerators(text):
    found = {}
    for body in re.findall(r"enum\s*\{(.*?)\}", text, flags=re.S):
        for name, value in re.findall(r"(TORVA_\w+)\s*=\s*(-?\d+)", body):
            found[name] = int(value)
    return found


def functions(text):
    found = {}
    for name, args in re.findall(r"TORVA_API\s+[^;()]*?\b(torva_\w+)\s*\(([^)]*)\)\s*;", text):
        args = args.strip()
        # Function-pointer arguments have no parentheses here: torva.h names
        # their types (torva_damage_fn and the like).
        found[name] = 0 if args in ("", "void") else args.count(",") + 1
    return found


def main(header_path, native_path, layout_program):
    native = load_native(native_path)
    text = header_text(header_path)
    faults = []

    for name, value in enumerators(text).items():
        if name.startswith(DAMAGE_PREFIX):
            if value not in native.DAMAGE_KINDS:
                faults.append(f"{name} = {value} has no entry in DAMAGE_KINDS")
            continue
        python_name = name[len("TORVA_"):]
        got = getattr(native, python_name, None)
        if got != value:
            faults.append(f"{name} is {value} in torva.h, {python_name} is {got} in _native.py")
    kinds = {v for n, v in enumerators(text).items() if n.startswith(DAMAGE_PREFIX)}
    for value in set(native.DAMAGE_KINDS) - kinds:
        faults.append(f"DAMAGE_KINDS has {value}, which torva.h does not define")

    layout = subprocess.run([layout_program], check=True, capture_output=True,
                            text=True).stdout.split("\n")
    fields = {}
    for line in filter(None, layout):
        kind, *rest = line.split()
        if kind == "macro":
            name, value = rest[0], int(rest[1])
            got = getattr(native, name[len("TORVA_"):], None)
            if got != value:
                faults.append(f"{name} is {value} in torva.h, {got} in _native.py")
        elif kind == "record":
            record = getattr(native, RECORDS[rest[0]])
            if ctypes.sizeof(record) != int(rest[1]):
                faults.append(f"{rest[0]} takes {rest[1]} bytes, "
                              f"{RECORDS[rest[0]]} {ctypes.sizeof(record)}")
            fields[rest[0]] = []
        elif kind == "field":
            fields[rest[0]].append((rest[1], int(rest[2]), int(rest[3])))
    for c_name, c_fields in fields.items():
        record = getattr(native, RECORDS[c_name])
        py_fields = [(name, getattr(record, name).offset, getattr(record, name).size)
                     for name, _ in record._fields_]
        if py_fields != c_fields:
            faults.append(f"{c_name}: torva.h has {c_fields}, _native.py {py_fields}")

    declared = functions(text)
    for name, count in declared.items():
        signature = native._SIGNATURES.get(name)
        if signature is None:
            faults.append(f"{name} has no signature in _native.py")
        elif len(signature[1]) != count:
            faults.append(f"{name} takes {count} arguments, _native.py gives {len(signature[1])}")
    for name in set(native._SIGNATURES) - set(declared):
        faults.append(f"_native.py gives a signature for {name}, which torva.h does not declare")

    for fault in faults:
        print(fault)
    if not declared or not fields:
        print("nothing was read from torva.h or the layout program")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
