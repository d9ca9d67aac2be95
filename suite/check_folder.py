#!/usr/bin/python3
"""Checks the installable folder's files without running them:
  check_folder.py FOLDER WIDTH VERSION
- every file the suite installs is there;
- every program and DLL is a Windows file of the build's width (32: PE32 for i386, the
  shipped programs, since the Access driver Windows ships and the outside programs'
  registry keys are 32-bit ones; 64: PE32+ for x86-64, the build the tests run on where a
  machine cannot run 32-bit programs);
- none imports a DLL that is neither one every Windows has (from Windows 7 on) nor one of
  the folder's own;
- each program carries the suite's one version (its fixed version and its FileVersion
  text) under its own file name, and its icon.
Prints one line a file and exits 1 naming every failure."""

import os
import sys

import pefile

SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "odbc32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}
PROGRAMS = ["Dorv.exe", "Vantor.exe", "Tazrin.exe"]
EXPECTED = PROGRAMS + ["IMPLODE.DLL"]
FORMATS = {
    "32": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], pefile.OPTIONAL_HEADER_MAGIC_PE, "PE32 for i386"),
    "64": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS,
           "PE32+ for x86-64"),
}
RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]


def fixed_version(pe):
    for info in getattr(pe, "VS_FIXEDFILEINFO", None) or []:
        ms, ls = info.FileVersionMS, info.FileVersionLS
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    return None


def version_texts(pe):
    texts = {}
    for file_info in getattr(pe, "FileInfo", None) or []:
        for entry in file_info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    texts[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
    return texts


def has_group_icon(pe):
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    return root is not None and any(entry.id == RT_GROUP_ICON for entry in root.entries)


def check(folder, width, version):
    failures = []
    machine, magic, format_name = FORMATS[width]
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".exe", ".dll")))
    own = {n.lower() for n in names}
    for name in EXPECTED:
        if name not in names:
            failures.append(f"missing from the folder: {name}")
    for name in names:
        try:
            pe = pefile.PE(os.path.join(folder, name))
        except pefile.PEFormatError as error:
            failures.append(f"{name} is no Windows file: {error}")
            continue
        if pe.FILE_HEADER.Machine != machine or pe.OPTIONAL_HEADER.Magic != magic:
            failures.append(f"{name} is no {format_name} file (machine {pe.FILE_HEADER.Machine:#x}, "
                            f"magic {pe.OPTIONAL_HEADER.Magic:#x})")
        imports = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
        for dll in imports:
            if dll.lower() not in SYSTEM_DLLS and dll.lower() not in own:
                failures.append(f"{name} imports {dll}, which Windows does not have")
        line = f"{name}: {format_name}, imports {' '.join(imports)}"
        if name in PROGRAMS:
            fixed, texts = fixed_version(pe), version_texts(pe)
            if fixed != version:
                failures.append(f"{name}: its fixed version is {fixed}, not {version}")
            if texts.get("FileVersion") != version:
                failures.append(f"{name}: its FileVersion text is {texts.get('FileVersion')!r}, not {version}")
            if texts.get("OriginalFilename") != name:
                failures.append(f"{name}: its OriginalFilename is {texts.get('OriginalFilename')!r}")
            if not has_group_icon(pe):
                failures.append(f"{name} carries no icon")
            line += f"; version {fixed}"
        print(line)
    return failures


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in FORMATS:
        print("usage: check_folder.py FOLDER 32|64 VERSION")
        return 2
    failures = check(*sys.argv[1:])
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
