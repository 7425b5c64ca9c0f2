#!/usr/bin/python3
"""Fails when a folder links or includes one above it, when code outside the
test views reaches the test automation, or when code other than the session
library's wrapper calls the session library.

Links come from the target graph the build writes at configure time
(cmake/HalvLayering.cmake); includes from the project's own quoted includes,
which name headers by their path from the top of the tree. Folders outside the
order (tests, benchmarks, scripts) are not checked.
"""
import argparse
import os
import re
import sys

# Lowest first; a folder belongs to the longest entry its path starts with.
# Folders of one level may not use each other either.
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
    # What the session phase offers a platform's keyboard code, without Qt.
    ["in_session/keyboard"],
    # Platform bodies of services the folders below declare.
    ["platform"],
    ["in_session"],
    ["client"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# The test automation: its messages and the test views that answer them.
TEST_PROTOCOL = "Tools/testview_client"
TEST_VIEW = "impls/testView"
# The program puts the views together, the test views included.
COMPOSER = "client"

# The session library: its header declares every call, and one file makes them.
LIBRARY_HEADER = "stand_in/vorix_session/include/vorix_client.h"
LIBRARY_DECLARATION = re.compile(r"^\s*VORIX_API\s+[^;(]*?\b(Vorix_\w+)\s*\(", re.MULTILINE)
LIBRARY_OWNER = "stand_in"
WRAPPER = "in_session/controller/VorixWrapper.cpp"
# The program's binding to the library it loads at start-up: it names every
# call to look it up and to forward the program's own definitions, and makes
# none of its own.
LIBRARY_BINDING = {"client/SessionLibrary.h", "client/SessionLibrary.cpp", "client/SessionLibraryCalls.cpp"}
# Below the session phase, where the wrapper cannot be reached, two calls
# that need no session: the one report of an internal error, which every
# folder from session_base on makes and the session library ends, and the
# statistics a harness may ask for from the sign-in pages on.
LIBRARY_CALLS_ALLOWED = {
    "session_base/log/InternalError.cpp": {"Vorix_internal_error"},
    "pre_session/view/impls/testView/SessionStatsQuery.cpp": {"Vorix_SessionStatsGet_uint32"},
}
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')


def normal(path):
    return path.replace("\\", "/")


def layer_of(path):
    """The LAYERS entry path belongs to, or None."""
    path = normal(path)
    best = None
    for folder in RANK:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(user, used):
    """May a file or target of folder `user` use one of folder `used`?"""
    user, used = layer_of(user), layer_of(used)
    if user is None or used is None or user == used:
        return True
    return RANK[used] < RANK[user]


def test_view_folder(path):
    """The test view a path lies in ("x/impls/testView"), or None."""
    path = normal(path)
    index = path.find("/" + TEST_VIEW + "/")
    if index < 0:
        return path + "/" if path.endswith("/" + TEST_VIEW) else None
    return path[: index + len(TEST_VIEW) + 2]


def is_test_automation(path):
    path = normal(path)
    return path == TEST_PROTOCOL or path.startswith(TEST_PROTOCOL + "/") or test_view_folder(path) is not None


def may_use_test_automation(user, used):
    """Only the test views reach the test automation, and the program that
    puts them together; a view folder holds its own test view."""
    user, used = normal(user), normal(used)
    if not is_test_automation(used) or is_test_automation(user):
        return True
    if layer_of(user) == COMPOSER:
        return True
    own = test_view_folder(used)
    return own is not None and (user + "/").startswith(own[: -len(TEST_VIEW) - 1])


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
        user = folders[target]
        for linked in sorted(linked_targets(item, folders)):
            used = folders[linked]
            if not allowed(user, used):
                faults.add(f"{target} ({user}) links {linked} ({used})")
            elif layer_of(user) is not None and not may_use_test_automation(user, used):
                faults.add(f"{target} ({user}) links the test automation's {linked} ({used})")
    return sorted(faults)


def checked_sources(source_dir):
    """(relative path, full path) of every source file in the order's folders."""
    for folder in sorted(folder for folder in RANK if "/" not in folder):
        root = os.path.join(source_dir, folder)
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield normal(os.path.relpath(path, source_dir)), path


def include_faults(source_dir):
    faults = []
    for relative, path in checked_sources(source_dir):
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                used = match.group(1)
                if not allowed(relative, used):
                    faults.append(f"{relative}:{number} includes {used}")
                elif not may_use_test_automation(relative, used):
                    faults.append(f"{relative}:{number} includes the test automation's {used}")
    return faults


def library_calls(source_dir):
    with open(os.path.join(source_dir, LIBRARY_HEADER), encoding="utf-8") as header:
        return set(LIBRARY_DECLARATION.findall(header.read()))


def library_faults(source_dir):
    """Every use of a session-library function outside the wrapper: the
    library's names in code, comments and texts left out."""
    calls = library_calls(source_dir)
    if not calls:
        return [f"{LIBRARY_HEADER} declares no session-library call"]
    name = re.compile(r"\b(" + "|".join(sorted(calls)) + r")\b")
    faults = []
    for relative, path in checked_sources(source_dir):
        if relative == WRAPPER or relative in LIBRARY_BINDING or layer_of(relative) == LIBRARY_OWNER:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            code = STRING.sub('""', COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), source.read()))
        allowed_here = LIBRARY_CALLS_ALLOWED.get(relative, set())
        for number, line in enumerate(code.split("\n"), 1):
            for used in name.findall(line):
                if used not in allowed_here:
                    faults.append(f"{relative}:{number} calls {used}; only {WRAPPER} calls the session library")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--links", required=True, help="the target graph the build wrote")
    args = parser.parse_args()
    faults = link_faults(args.links) + include_faults(args.source_dir) + library_faults(args.source_dir)
    for fault in faults:
        print("layering:", fault)
    if faults:
        print(f"{len(faults)} fault(s); the order, lowest first: " + ", ".join("/".join(level) for level in LAYERS)
              + f"; the test automation ({TEST_PROTOCOL}, */{TEST_VIEW}/) is used by the test views and {COMPOSER}/"
              + f" only; the session library is called by {WRAPPER} only")
        return 1
    print("layering: no folder uses one above it, the test automation or the session library")
    return 0


if __name__ == "__main__":
    sys.exit(main())
