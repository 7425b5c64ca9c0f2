#!/usr/bin/python3
"""Every program and library the build makes names only absolute folders in
its RUNPATH (or RPATH): an empty entry or a relative one is read by the
loader as a folder below the current one, searched before the system's, so
a library planted where a program is started from would run before main."""

import argparse
import os
import re
import subprocess
import sys

ELF_MAGIC = b"\x7fELF"
# e_type of programs (ET_EXEC) and shared objects (ET_DYN), little-endian.
LINKED_TYPES = (2, 3)
RUNPATH_LINE = re.compile(r"\((RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]")


def linked_elf_files(top):
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = [name for name in subfolders if name != "CMakeFiles"]
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as file:
                head = file.read(18)
            if len(head) == 18 and head[:4] == ELF_MAGIC and int.from_bytes(head[16:18], "little") in LINKED_TYPES:
                yield path


def bad_entries(readelf_output):
    for match in RUNPATH_LINE.finditer(readelf_output):
        for entry in match.group(2).split(":"):
            if not entry.startswith("/") and not entry.startswith("$ORIGIN"):
                yield match.group(1), match.group(2), entry


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    arguments = parser.parse_args()
    checked = 0
    faults = []
    for path in linked_elf_files(arguments.build_dir):
        output = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
        checked += 1
        for kind, value, entry in bad_entries(output):
            faults.append("%s: %s [%s] holds %s" % (os.path.relpath(path, arguments.build_dir), kind, value,
                                                   "an empty entry" if not entry else "the relative entry " + entry))
    for fault in faults:
        print(fault)
    print("%d files read, %d with an empty or relative search folder" % (checked, len(faults)))
    if checked == 0:
        print("no program or library found below " + arguments.build_dir)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
