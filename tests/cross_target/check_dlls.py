#!/usr/bin/env python3
"""Checks Windows plug-in DLLs as a host's loader meets them: the export table holds exactly
plugMain, every import is a system DLL (the runtime is linked in), and on 32-bit Windows the
export is the __stdcall function.

usage: check_dlls.py OBJDUMP DLL...
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}


def objdump(tool, flag, path):
    return subprocess.run([tool, flag, path], check=True, capture_output=True, text=True).stdout


def exported_names(headers):
    table = headers.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return re.findall(r"^\s+\[\s*\d+\] (\S+)$", table[1].split("\n\n", 1)[0], re.M)


# __stdcall is what decorates the compiler's name with @12; the export must point at that code.
def stdcall_problem(tool, path, headers):
    image_base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M).group(1), 16)
    export_rva = int(re.search(r"^\s+\[\s*0\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA",
                               headers, re.M).group(1), 16)
    text_vma = int(re.search(r"^\s+\d+ \.text\s+\S+\s+([0-9a-f]+)",
                             objdump(tool, "-h", path), re.M).group(1), 16)
    symbol = re.search(r"\(sec\s+1\).* 0x([0-9a-f]+) _plugMain@12$", objdump(tool, "-t", path),
                       re.M)
    if symbol is None:
        return "no __stdcall _plugMain@12 in its symbols"
    if text_vma - image_base + int(symbol.group(1), 16) != export_rva:
        return "the export plugMain is not _plugMain@12"
    return None


def problems(tool, path):
    headers = objdump(tool, "-p", path)
    found = []
    exports = exported_names(headers)
    if exports != ["plugMain"]:
        found.append(f"exports {exports or 'nothing'}, want exactly ['plugMain']")
    imports = re.findall(r"^\s+DLL Name: (\S+)$", headers, re.M)
    foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
    if foreign:
        found.append(f"imports non-system DLLs {foreign}")
    if "(PE32)" in headers and exports == ["plugMain"]:
        problem = stdcall_problem(tool, path, headers)
        if problem:
            found.append(problem)
    return found


def main(tool, paths):
    if not paths:
        print("check_dlls: no DLLs given")
        return 1
    failed = 0
    for path in paths:
        for problem in problems(tool, path):
            print(f"{path}: {problem}")
            failed += 1
    print(f"check_dlls: {len(paths)} DLLs, {failed} problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
