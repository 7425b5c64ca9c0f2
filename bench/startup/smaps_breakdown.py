#!/usr/bin/python3
"""Where a process's resident memory is: sums /proc/PID/smaps (as
first_window --smaps copies it at the first map) by mapping, into groups
(heap and anonymous memory, Qt's libraries, fonts, the rest of the
libraries, other files), then the largest single mappings.

    smaps_breakdown.py SMAPS [SMAPS...] [--top 25]

With several files (one per start) each line is the median over them.
"""
import re
import statistics
import sys


def group_of(name):
    if name in ("[heap]", ""):
        return "heap and anonymous"
    if name.startswith("[stack") or name in ("[vdso]", "[vvar]", "[vsyscall]"):
        return "stack and kernel"
    if re.search(r"\.(ttf|otf|pfb|ttc|cache-\d+)$", name) or "/fonts/" in name or "/fontconfig/" in name:
        return "fonts"
    if re.search(r"/libQt6", name):
        return "Qt libraries"
    if "/qt6/plugins/" in name or "/qt6/qml/" in name:
        return "Qt plug-ins and QML modules"
    if re.search(r"\.so(\.[\d.]+)?$", name):
        return "other libraries"
    if name.startswith("/memfd:") or name.startswith("/dev/") or name.startswith("/SYSV"):
        return "shared memory"
    return "other files"


def read(path):
    """Rss KiB per mapping name, summed over the name's mappings."""
    rss = {}
    name = None
    for line in open(path):
        head = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            name = head[5] if len(head) > 5 else ""
            if len(head) > 6:
                name += " " + " ".join(head[6:])
        elif head and head[0] == "Rss:":
            rss[name] = rss.get(name, 0) + int(head[1])
    return rss


def main():
    args = sys.argv[1:]
    top = 25
    if "--top" in args:
        at = args.index("--top")
        top = int(args[at + 1])
        del args[at:at + 2]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs = [read(path) for path in args]
    groups = [{} for _ in runs]
    for run, by_group in zip(runs, groups):
        for name, kib in run.items():
            by_group[group_of(name)] = by_group.get(group_of(name), 0) + kib
    median = lambda values: statistics.median(values) if values else 0
    total = median([sum(run.values()) for run in runs])
    print("resident at the first map: %.1f MiB (median of %d)" % (total / 1024, len(runs)))
    names = sorted({g for by_group in groups for g in by_group}, key=lambda g: -median([b.get(g, 0) for b in groups]))
    for group in names:
        print("  %-30s %8.1f MiB" % (group, median([b.get(group, 0) for b in groups]) / 1024))
    print("largest mappings (KiB):")
    every = sorted({n for run in runs for n in run}, key=lambda n: -median([r.get(n, 0) for r in runs]))
    for name in every[:top]:
        print("  %8.0f  %s" % (median([r.get(name, 0) for r in runs]), name or "[anonymous]"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
