#!/usr/bin/env python3
"""The manual page and the documentation's table of options list exactly
the options `vorix_client --help` prints: the same long names, the same
short letters, and a value where --help shows one. The manual page's
settings are those --help lists and those of the documentation's table of
settings (--readme, docs/usage.md), each with the same default. What --help and the manual page say
of smart cards names the address page's box that chooses them.

    man_page_test.py --program PATH --man PATH[.gz] --readme docs/usage.md --options docs/options.md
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
# A setting and its default: "  security_mode (unset)   certificate checks..." in
# --help, "\fBsecurity_mode\fR (unset)" after .TP on the manual page, and
# "| `security_mode` | unset | ... |" in the README's table.
HELP_SETTING = re.compile(r"^  ([a-z][a-z0-9_]*) \(([^)]*)\)(?:\s|$)")
MAN_SETTING = re.compile(r"^\\fB([a-z][a-z0-9_]*)\\fR \(([^)]*)\)$")
README_SETTING = re.compile(r"^\| `([a-z][a-z0-9_]*)` \| ([^|]*?) \|")
README_SETTINGS_HEADER = "| setting | default | meaning |"
# "| `--username` | `-u` | NAME | ... |" in the documentation's table of options.
OPTIONS_ROW = re.compile(r"^\| `--([\w-]+)` \| (?:`-(\w)`)? *\| ([A-Z]*) *\|")
OPTIONS_HEADER = "| option | short | value | what it does |"
# The address page's box, as both views show it.
SMART_CARD_BOX = "Sign in with a smart card"


def documented_options(path):
    """The rows of the documentation's table of options."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().splitlines()
    if OPTIONS_HEADER not in lines:
        sys.exit(f"{path}: no table of options ({OPTIONS_HEADER})")
    options = set()
    for line in lines[lines.index(OPTIONS_HEADER) + 2:]:
        if not line.startswith("|"):
            break
        match = OPTIONS_ROW.match(line)
        if not match:
            sys.exit(f"{path}: a row of the options table the test cannot read: {line}")
        name, short, value = match.groups()
        options.add((name, short, bool(value)))
    return options


def smart_card_paragraph(text, start):
    """The paragraph of `text` that begins with `start`; empty when none does."""
    at = text.find(start)
    if at < 0:
        return ""
    end = text.find("\n\n", at)
    end = text.find("\n.SH", at) if end < 0 else end
    return text[at:] if end < 0 else text[at:end]


def help_options(program):
    with tempfile.TemporaryDirectory(prefix="man_page_test_") as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        run = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, timeout=120)
    if run.returncode != 1:
        sys.exit(f"{program} --help ended with {run.returncode}, not 1:\n{run.stderr}")
    help_options.text = run.stdout
    options = set()
    settings = set()
    in_settings = False
    for line in run.stdout.splitlines():
        in_settings = in_settings or line.startswith("Settings")
        match = (HELP_SETTING if in_settings else HELP_LINE).match(line)
        if match and in_settings:
            settings.add(match.groups())
        elif match:
            short, long_with_short, long_alone, argument = match.groups()
            options.add((long_with_short or long_alone, short, bool(argument)))
    return options, settings


def man_options(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as page:
        lines = page.read().splitlines()
    section = ""
    options = set()
    settings = set()
    for previous, line in zip(lines, lines[1:]):
        if previous.startswith(".SH"):
            section = previous.strip()
        if section == ".SH OPTIONS" and previous.strip() == ".TP":
            match = MAN_LINE.match(line)
            if not match:
                sys.exit(f"{path}: an option entry the test cannot read: {line}")
            short, name, rest = match.groups()
            options.add((name.replace("\\-", "-"), short, bool(rest and rest.strip())))
        if section == ".SH SETTINGS" and previous.strip() == ".TP":
            match = MAN_SETTING.match(line)
            if not match:
                sys.exit(f"{path}: a setting entry the test cannot read: {line}")
            settings.add(match.groups())
    man_options.text = "\n".join(lines)
    return options, settings


def readme_settings(path):
    """The rows of the README's table of settings."""
    with open(path, encoding="utf-8") as readme:
        lines = readme.read().splitlines()
    if README_SETTINGS_HEADER not in lines:
        sys.exit(f"{path}: no table of settings ({README_SETTINGS_HEADER})")
    settings = set()
    for line in lines[lines.index(README_SETTINGS_HEADER) + 2:]:
        if not line.startswith("|"):
            break
        match = README_SETTING.match(line)
        if not match:
            sys.exit(f"{path}: a row of the settings table the test cannot read: {line}")
        settings.add(match.groups())
    return settings


def differences(what, first_name, first, second_name, second, show):
    """Prints what one list has and the other lacks; whether they differ."""
    for text, names in ((f"in {first_name}, not in {second_name}", first - second),
                        (f"in {second_name}, not in {first_name}", second - first)):
        for name in sorted(map(show, names)):
            print(f"{what} {text}: {name}")
    return first != second


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--options", required=True)
    args = parser.parse_args()
    from_help, help_settings = help_options(args.program)
    from_man, man_settings = man_options(args.man)
    from_readme = readme_settings(args.readme)
    from_docs = documented_options(args.options)
    if not from_help or not help_settings:
        sys.exit("--help printed no option or no setting the test can read")
    show = lambda o: f"--{o[0]}" + (f" (-{o[1]})" if o[1] else "") + (" ARG" if o[2] else "")
    show_setting = lambda s: f"{s[0]} ({s[1]})"
    differ = differences("option", "--help", from_help, "the manual page", from_man, show)
    differ |= differences("option", "--help", from_help, "the table of options", from_docs, show)
    differ |= differences("setting", "--help", help_settings, "the manual page", man_settings, show_setting)
    differ |= differences("setting", "the README", from_readme, "the manual page", man_settings, show_setting)
    for where, paragraph in (("--help", smart_card_paragraph(help_options.text, "Smart cards:")),
                             ("the manual page", smart_card_paragraph(man_options.text, ".SH SMART CARDS"))):
        flat = " ".join(paragraph.replace("\\-", "-").split())
        if SMART_CARD_BOX not in flat:
            print(f"what {where} says of smart cards does not name the box \"{SMART_CARD_BOX}\": {flat[:300]}")
            differ = True
    if differ:
        return 1
    print(f"{len(from_help)} options and {len(man_settings)} settings agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
