#!/usr/bin/env python3
"""The manual page lists exactly the options `vorix_client --help` prints:
the same long names, the same short letters, and an argument where --help
shows one.

    man_page_test.py --program PATH --man PATH[.gz]
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

# "  -u [ --username ] arg    provide login user name" or "  --help   ..."
HELP_LINE = re.compile(r"^  (?:-(\w) \[ --([\w-]+) \]|--([\w-]+))( arg)?(?:\s|$)")
# "\fB\-u\fR, \fB\-\-username\fR \fINAME\fR" or "\fB\-\-help\fR", the line after .TP
MAN_LINE = re.compile(r"^(?:\\fB\\-(\w)\\fR, )?\\fB\\-\\-([\w\\-]+)\\fR( .*)?$")


def help_options(program):
    with tempfile.TemporaryDirectory(prefix="man_page_test_") as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        run = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, timeout=120)
    if run.returncode != 1:
        sys.exit(f"{program} --help ended with {run.returncode}, not 1:\n{run.stderr}")
    options = set()
    for line in run.stdout.splitlines():
        match = HELP_LINE.match(line)
        if match:
            short, long_with_short, long_alone, argument = match.groups()
            options.add((long_with_short or long_alone, short, bool(argument)))
    return options


def man_options(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as page:
        lines = page.read().splitlines()
    in_options = False
    options = set()
    for previous, line in zip(lines, lines[1:]):
        if previous.startswith(".SH"):
            in_options = previous.strip() == ".SH OPTIONS"
        if in_options and previous.strip() == ".TP":
            match = MAN_LINE.match(line)
            if not match:
                sys.exit(f"{path}: an option entry the test cannot read: {line}")
            short, name, rest = match.groups()
            options.add((name.replace("\\-", "-"), short, bool(rest and rest.strip())))
    return options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    args = parser.parse_args()
    from_help = help_options(args.program)
    from_man = man_options(args.man)
    if not from_help:
        sys.exit("--help printed no option the test can read")
    show = lambda o: f"--{o[0]}" + (f" (-{o[1]})" if o[1] else "") + (" ARG" if o[2] else "")
    missing = sorted(map(show, from_help - from_man))
    extra = sorted(map(show, from_man - from_help))
    for text, names in (("in --help, not on the manual page", missing), ("on the manual page, not in --help", extra)):
        for name in names:
            print(f"{text}: {name}")
    if missing or extra:
        return 1
    print(f"{len(from_help)} options agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
