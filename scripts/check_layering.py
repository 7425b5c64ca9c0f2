#!/usr/bin/python3
"""Fails when a folder links or includes one above it.

Links come from the target graph the build writes at configure time
(cmake/HalvLayering.cmake); includes from the project's own quoted includes,
which name headers by their path from the top of the tree. Folders outside the
order (tests, benchmarks, scripts) are not checked.
"""
import argparse
import os
import re
import sys

# Lowest first. Folders of one level may not use each other either.
LAYERS = [
    ["common"],
    # The channel plug-ins, which the stand-in channel host loads.
    ["VChan"],
    ["stand_in"],
    # The test automation messages: generated code and two listener
    # interfaces, used by the test views of every phase.
    ["Tools"],
    ["broker_client_utils"],
    ["broker_https_xml_client"],
    ["broker_client_tools"],
    ["broker_vorix_client", "broker_kelm_client"],
    ["session_base"],
    ["pre_session"],
    ["in_session"],
    ["client"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def top_folder(path):
    return path.replace("\\", "/").split("/", 1)[0]


def allowed(user, used):
    """May a file or target of folder `user` use one of folder `used`?"""
    if user not in RANK or used not in RANK or user == used:
        return True
    return RANK[used] < RANK[user]


def read_links(path):
    """Returns ({target: folder}, [(target, item)])."""
    folders, links = {}, []
    with open(path, encoding="utf-8") as graph:
        for line in graph:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            target, folder, item = parts
            folders[target] = folder
            if item:
                links.append((target, item))
    return folders, links


def linked_targets(item, known):
    """The known target names inside one link item, generator expressions
    included ("$<LINK_ONLY:x>", "$<$<TARGET_EXISTS:x>:x>")."""
    return {token for token in re.split(r"[$<>:;,\s]+", item) if token in known}


def link_faults(links_file):
    folders, links = read_links(links_file)
    faults = set()
    for target, item in links:
        user = top_folder(folders[target])
        for linked in sorted(linked_targets(item, folders)):
            used = top_folder(folders[linked])
            if not allowed(user, used):
                faults.add(f"{target} ({folders[target]}) links {linked} ({folders[linked]})")
    return sorted(faults)


def include_faults(source_dir):
    faults = []
    for folder in sorted(RANK):
        root = os.path.join(source_dir, folder)
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and not allowed(folder, top_folder(match.group(1))):
                            relative = os.path.relpath(path, source_dir)
                            faults.append(f"{relative}:{number} includes {match.group(1)}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--links", required=True, help="the target graph the build wrote")
    args = parser.parse_args()
    faults = link_faults(args.links) + include_faults(args.source_dir)
    for fault in faults:
        print("layering:", fault)
    if faults:
        print(f"{len(faults)} use(s) of a higher folder; the order, lowest first: "
              + ", ".join("/".join(level) for level in LAYERS))
        return 1
    print("layering: no folder uses one above it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
