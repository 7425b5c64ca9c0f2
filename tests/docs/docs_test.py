#!/usr/bin/env python3
"""The README and docs/ stay true to the tree.

    docs_test.py --source-dir DIR --program PATH/vorix_client
    docs_test.py --self-test --program PATH/vorix_client

Checks, and fails naming each finding:
- every relative link of README.md and docs/*.md (pictures too) resolves to a
  file of the tree, and every #anchor to a heading of its file; the one file
  another change brings, docs/options.md, counts only once it is there;
- every command of the README's shell blocks runs as written: the scripts it
  names exist and are executable, a demo it names is one demo.sh takes, the
  packages it installs are ones debian/control builds where
  build-package.sh puts them, the options it gives vorix_client (directly or
  through scripts/run.sh or scripts/demo.sh) are ones `vorix_client --help`
  lists, with a value where one is taken and no stray word, and a command
  that only asks for --help runs and ends as --help does;
- the README is the front door: at most MAX_README_LINES lines;
- every path of the tree named in the prose (`scripts/run.sh`) is a file or
  folder of it, or a program its folder builds;
- no count that changes with every commit (tests, CTest entries, build
  steps) stands in the prose.

--self-test runs the checks over small trees made at test time, each broken
in one way, and fails unless each break is found and a sound tree passes.
"""
import argparse
import functools
import glob
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

MAX_README_LINES = 220
# A file that another change adds: links to it count once it is there.
EXPECTED_LATER = {"docs/options.md"}

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```+|~~~+)\s*([\w+-]*)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# "  -u [ --username ] arg    provide ..." or "  --help   ..." in --help.
HELP_LINE = re.compile(r"^  (?:-(\w) \[ --([\w-]+) \]|--([\w-]+))( arg)?(?:\s|$)")
# "457 Linux tests", "503 entries", "372 steps", "404 compile and link steps".
VOLATILE_COUNT = re.compile(
    r"\b\d[\d,]*\s+(?:Linux\s+|Windows\s+|CTest\s+|GoogleTest\s+)?"
    r"(?:tests|test cases|entries|(?:compile and link |build )?steps)\b")
SHELL_LANGUAGES = {"sh", "bash", "shell", "console"}
# A path of the tree in a code span: `scripts/run.sh`, `bench/event/halv_event_bench`.
TREE_PATH = re.compile(r"`((?:scripts|tests|bench|client|common|session_base|pre_session|in_session|stand_in"
                       r"|VChan|Tools|cmake|debian|platform|docs|broker_[a-z_]+)/[^`\s]*)`")


def split_blocks(text):
    """The prose lines (with their numbers) and the fenced blocks (language,
    first line number, lines) of a Markdown text."""
    prose, blocks = [], []
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = (match.group(1), match.group(2).lower(), number, [])
            continue
        if fence is not None:
            if line.strip().startswith(fence[0]) and line.strip().strip(fence[0][0]) == "":
                blocks.append(fence[1:])
                fence = None
            else:
                fence[3].append(line)
            continue
        prose.append((number, line))
    if fence is not None:
        blocks.append(fence[1:])
    return prose, blocks


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as
    hyphens (the rule of the common Markdown renderers)."""
    text = CODE_SPAN.sub(lambda m: m.group(2), heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    prose, _ = split_blocks(open(path, encoding="utf-8").read())
    seen = {}
    result = set()
    for _, line in prose:
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def documents(source):
    paths = [os.path.join(source, "README.md")]
    paths += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    return [p for p in paths if os.path.isfile(p)]


def check_links(source, path):
    findings = []
    prose, _ = split_blocks(open(path, encoding="utf-8").read())
    here = os.path.relpath(path, source)
    for number, line in prose:
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # an address with a scheme, not a file of the tree
            file_part, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            relative = os.path.relpath(resolved, source)
            if not os.path.exists(resolved):
                if relative in EXPECTED_LATER:
                    continue
                findings.append(f"{here}:{number}: the link {target} names {relative}, which does not exist")
                continue
            if anchor:
                if not resolved.endswith(".md") or os.path.isdir(resolved):
                    findings.append(f"{here}:{number}: the link {target} has an anchor into a file that has no headings")
                elif anchor not in anchors(resolved):
                    findings.append(f"{here}:{number}: the link {target}: {relative} has no heading #{anchor}")
    return findings


def check_counts(source, path):
    findings = []
    prose, _ = split_blocks(open(path, encoding="utf-8").read())
    here = os.path.relpath(path, source)
    for number, line in prose:
        for match in VOLATILE_COUNT.finditer(CODE_SPAN.sub("", line)):
            findings.append(f"{here}:{number}: \"{match.group(0)}\" is a count that changes with the tree;"
                            " give the command that counts it instead")
    return findings


def check_tree_paths(source, path):
    """Every path of the tree the prose names is a file or folder of it, a
    source without its extension, or a program its folder's CMakeLists.txt
    builds (a benchmark's program under the build folder)."""
    findings = []
    prose, _ = split_blocks(open(path, encoding="utf-8").read())
    here = os.path.relpath(path, source)
    for number, line in prose:
        for named in TREE_PATH.findall(line):
            if any(c in named for c in "<*[{$") or named in EXPECTED_LATER:
                continue  # a pattern, not a path; or the file another change adds
            full = os.path.join(source, named.rstrip("/"))
            if os.path.exists(full) or any(os.path.exists(full + e) for e in (".h", ".cpp", ".py", ".sh")):
                continue
            folder, name = os.path.split(full)
            cmake = os.path.join(folder, "CMakeLists.txt")
            if os.path.isfile(cmake) and re.search(r"\b" + re.escape(name) + r"\b", open(cmake, encoding="utf-8").read()):
                continue
            findings.append(f"{here}:{number}: {named} is no file, folder or program of the tree")
    return findings


@functools.lru_cache(maxsize=None)
def help_of(program):
    """The options `program --help` lists: long name -> (short letter, takes a value)."""
    with tempfile.TemporaryDirectory(prefix="docs_test_home_") as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        run = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, timeout=300)
    if run.returncode != 1:
        sys.exit(f"{program} --help ended with {run.returncode}, not 1:\n{run.stderr}")
    options = {}
    for line in run.stdout.splitlines():
        if line.startswith("Settings"):
            break
        match = HELP_LINE.match(line)
        if match:
            short, long_with_short, long_alone, value = match.groups()
            options[long_with_short or long_alone] = (short, bool(value))
    if not options:
        sys.exit(f"{program} --help lists no options:\n{run.stdout}")
    return options, run.stdout


def check_client_arguments(arguments, options, where):
    """The arguments as vorix_client reads them: known options, a value where
    one is taken, no stray word."""
    findings = []
    by_short = {short: name for name, (short, _) in options.items() if short}
    index = 0
    while index < len(arguments):
        word = arguments[index]
        index += 1
        if word.startswith("--"):
            name, has_value, _ = word[2:].partition("=")
            if name not in options:
                findings.append(f"{where}: vorix_client has no option --{name} (its --help lists none)")
                continue
            takes_value = options[name][1]
        elif word.startswith("-") and len(word) > 1:
            letter = word[1]
            if letter not in by_short:
                findings.append(f"{where}: vorix_client has no option -{letter} (its --help lists none)")
                continue
            takes_value = options[by_short[letter]][1]
            has_value = len(word) > 2
        else:
            findings.append(f"{where}: vorix_client takes no stray word '{word}'")
            continue
        if takes_value and not has_value:
            if index >= len(arguments):
                findings.append(f"{where}: {word} takes a value and has none")
            index += 1
    return findings


def run_help(program, arguments, where):
    """A command that only asks for --help runs: status 1 and the option list."""
    status, listed = run_program(program, tuple(arguments))
    if status != 1 or not listed:
        return [f"{where}: vorix_client {' '.join(arguments)} ended with {status}, not 1 with the options"]
    return []


@functools.lru_cache(maxsize=None)
def run_program(program, arguments):
    """The status of a start of the program, and whether it listed its options."""
    with tempfile.TemporaryDirectory(prefix="docs_test_home_") as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        run = subprocess.run([program] + list(arguments), capture_output=True, text=True, env=env, timeout=300)
    return run.returncode, "--connection-broker" in run.stdout


def logical_lines(lines, first_number):
    """Shell lines with their continuations joined, with their numbers."""
    joined, start = "", None
    for offset, line in enumerate(lines):
        if start is None:
            start = first_number + 1 + offset
        if line.rstrip().endswith("\\"):
            joined += line.rstrip()[:-1] + " "
            continue
        yield start, joined + line
        joined, start = "", None
    if joined:
        yield start, joined


def demo_kinds(source):
    script = open(os.path.join(source, "scripts", "demo.sh"), encoding="utf-8").read()
    match = re.search(r"demo\.sh \[([a-z|]+)\]", script)
    return set(match.group(1).split("|")) if match else set()


def packages(source):
    control = open(os.path.join(source, "debian", "control"), encoding="utf-8").read()
    return set(re.findall(r"^Package:\s*(\S+)", control, re.M))


def package_folder(source):
    script = open(os.path.join(source, "scripts", "build-package.sh"), encoding="utf-8").read()
    return "build/package/" if re.search(r"build/package\b", script) else None


def forwards_to_client(source, script):
    """Whether the script hands its arguments to vorix_client unchanged."""
    text = open(os.path.join(source, script), encoding="utf-8").read()
    return re.search(r'vorix_client"?\s+(?:"\$\{\w+\[@\]\}"\s+)*(?:-\w\s+)?"\$@"', text) is not None


def check_command(source, program, options, words, where):
    findings = []
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        words = words[1:]  # an assignment to the environment
    if words and words[0] == "sudo":
        words = words[1:]
    if not words:
        return findings
    command, arguments = words[0], words[1:]
    if command in ("bash", "sh") and arguments:
        command, arguments = arguments[0], arguments[1:]
    if "/" in command:
        path = os.path.join(source, command)
        if not os.path.isfile(path):
            return [f"{where}: {command} does not exist"]
        if not os.stat(path).st_mode & stat.S_IXUSR:
            findings.append(f"{where}: {command} is not executable")
        script = os.path.normpath(command)
        if script == "scripts/demo.sh" and arguments and not arguments[0].startswith("-"):
            if arguments[0] not in demo_kinds(source):
                findings.append(f"{where}: scripts/demo.sh takes no demo '{arguments[0]}'"
                                f" (it takes {', '.join(sorted(demo_kinds(source))) or 'none'})")
            arguments = arguments[1:]
        if script in ("scripts/run.sh", "scripts/demo.sh"):
            if not forwards_to_client(source, script):
                findings.append(f"{where}: {script} no longer hands its arguments to vorix_client")
            findings += check_client_arguments(arguments, options, where)
            if script == "scripts/run.sh" and arguments == ["--help"]:
                findings += run_help(program, arguments, where)
        return findings
    if command == "vorix_client":
        findings += check_client_arguments(arguments, options, where)
        if arguments == ["--help"]:
            findings += run_help(program, arguments, where)
        return findings
    if command in ("apt", "apt-get"):
        if not arguments or arguments[0] not in ("install", "remove", "purge"):
            return [f"{where}: {command} {' '.join(arguments[:1])} is not an install or a removal"]
        built = packages(source)
        folder = package_folder(source)
        for word in arguments[1:]:
            if word.startswith("-"):
                continue
            if word.startswith("./"):
                match = re.match(r"^\./(.*/)([a-z0-9][a-z0-9.+-]*)_[^/]*\.deb$", word)
                if not match:
                    findings.append(f"{where}: {word} is not a package file")
                elif match.group(1) != folder:
                    findings.append(f"{where}: {word}: scripts/build-package.sh leaves no packages in {match.group(1)}")
                elif match.group(2) not in built:
                    findings.append(f"{where}: {word}: debian/control builds no package {match.group(2)}")
            elif word not in built:
                found = subprocess.run(["apt-cache", "show", word], capture_output=True)
                if found.returncode != 0:
                    findings.append(f"{where}: no package {word} is known")
        return findings
    if shutil.which(command) is None:
        findings.append(f"{where}: {command} is not a script of the tree nor a program on the path")
    return findings


def check_readme_commands(source, program):
    readme = os.path.join(source, "README.md")
    findings = []
    options, _ = help_of(program)
    _, blocks = split_blocks(open(readme, encoding="utf-8").read())
    shell_blocks = [b for b in blocks if b[0] in SHELL_LANGUAGES]
    if not shell_blocks:
        findings.append("README.md: no shell block to check")
    for _, first, lines in shell_blocks:
        for number, line in logical_lines(lines, first):
            where = f"README.md:{number}"
            try:
                words = shlex.split(line, comments=True)
            except ValueError as error:
                findings.append(f"{where}: the command does not parse: {error}")
                continue
            if any(w in ("|", "||", "&&", ";", "&") for w in words):
                findings.append(f"{where}: one command a line, please: {line.strip()}")
                continue
            findings += check_command(source, program, options, words, where)
    return findings


def check_tree(source, program):
    findings = []
    readme = os.path.join(source, "README.md")
    if not os.path.isfile(readme):
        return ["README.md is missing"]
    lines = len(open(readme, encoding="utf-8").read().splitlines())
    if lines > MAX_README_LINES:
        findings.append(f"README.md has {lines} lines; the front door keeps to {MAX_README_LINES}:"
                        " move the rest into docs/")
    for path in documents(source):
        findings += check_links(source, path)
        findings += check_counts(source, path)
        findings += check_tree_paths(source, path)
    findings += check_readme_commands(source, program)
    return findings


# The self-test: a sound small tree, and each way of breaking it.
SOUND_README = """# Title

![A picture](docs/images/a.png)

See [install](docs/install.md#building-it), [options](docs/options.md) and
[below](#trying-it).

## Trying it

```sh
bash scripts/build-package.sh
apt install ./build/package/vorix-client_*_amd64.deb
sudo apt install ./build/package/vorix-client_*_amd64.deb
bash scripts/demo.sh kelm     # a comment
bash scripts/run.sh --help
vorix_client -b https://broker.example -u alice --windowed
LANG=C vorix_client --help
```
"""
SOUND_INSTALL = """# Install

## Building it

Back to the [front](../README.md#title); a `[code](nowhere.md)` is no link.
`scripts/run.sh` starts `bench/event/halv_event_bench`, made by `bench/event/`.

```sh
[not a link](missing.md)
```
"""
SCRIPTS = {
    "scripts/build-package.sh": "#!/bin/sh\nmkdir -p build/package\n",
    "scripts/demo.sh": '#!/bin/sh\n#   bash scripts/demo.sh [vorix|kelm|card] [vorix_client options]\n'
                       '"$build/client/vorix_client" "${ui[@]}" -w "$@"\n',
    "scripts/run.sh": '#!/bin/sh\nexec "${HALV_RELEASE_BUILD_DIR:-build/release}/client/vorix_client" "$@"\n',
}
BENCH_CMAKE = "add_executable(halv_event_bench halv_event_bench.cpp)\n"
CONTROL = "Source: vorix-client\n\nPackage: vorix-client\nArchitecture: any\n"

BREAKS = [
    ("a link to a missing file", "README.md", "[install](docs/install.md#building-it)",
     "[install](docs/instal.md#building-it)", "does not exist"),
    ("a link to a missing heading", "README.md", "[install](docs/install.md#building-it)",
     "[install](docs/install.md#building)", "has no heading #building"),
    ("an anchor in the same file", "README.md", "[below](#trying-it)", "[below](#trying)",
     "has no heading #trying"),
    ("a link back that breaks", "docs/install.md", "(../README.md#title)", "(../READ.md#title)",
     "does not exist"),
    ("a missing picture", "README.md", "docs/images/a.png", "docs/images/b.png", "does not exist"),
    ("a missing script", "README.md", "bash scripts/build-package.sh", "bash scripts/build-packages.sh",
     "does not exist"),
    ("a demo the script does not take", "README.md", "scripts/demo.sh kelm", "scripts/demo.sh kelp",
     "takes no demo 'kelp'"),
    ("an unknown long option", "README.md", "--windowed", "--windowless", "no option --windowless"),
    ("an unknown short option", "README.md", "-u alice", "-U alice", "no option -U"),
    ("an option without its value", "README.md", "-u alice --windowed", "--windowed -u",
     "takes a value and has none"),
    ("a stray word", "README.md", "-u alice --windowed", "-u alice bob --windowed", "no stray word 'bob'"),
    ("an unknown package", "README.md", "apt install ./build/package/vorix-client_",
     "apt install ./build/package/vorix-cliant_", "builds no package vorix-cliant"),
    ("a package from elsewhere", "README.md", "sudo apt install ./build/package/",
     "sudo apt install ./build/packages/", "leaves no packages in build/packages/"),
    ("a volatile count", "docs/install.md", "## Building it\n", "## Building it\n\nIt runs 457 Linux tests.\n",
     "\"457 Linux tests\" is a count"),
    ("a script that no longer forwards", "scripts/run.sh", ' "$@"', "",
     "no longer hands its arguments to vorix_client"),
    ("a path of the tree that is gone", "docs/install.md", "`scripts/run.sh` starts", "`scripts/runs.sh` starts",
     "scripts/runs.sh is no file, folder or program"),
    ("a program no folder builds", "docs/install.md", "`bench/event/halv_event_bench`",
     "`bench/event/halv_events_bench`", "bench/event/halv_events_bench is no file"),
    ("a long README", "README.md", "## Trying it\n", "## Trying it\n" + "\nline\n" * MAX_README_LINES,
     "the front door keeps to"),
]


def make_tree(root):
    files = {"README.md": SOUND_README, "docs/install.md": SOUND_INSTALL, "debian/control": CONTROL,
             "docs/images/a.png": "", "bench/event/CMakeLists.txt": BENCH_CMAKE, **SCRIPTS}
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        if name.startswith("scripts/"):
            os.chmod(path, 0o755)


def self_test(program):
    failures = []
    with tempfile.TemporaryDirectory(prefix="docs_test_") as base:
        sound = os.path.join(base, "sound")
        make_tree(sound)
        findings = check_tree(sound, program)
        if findings:
            failures.append("the sound tree has findings:\n  " + "\n  ".join(findings))
        # The options page counts once it is there: its missing heading then fails.
        with open(os.path.join(sound, "docs", "options.md"), "w", encoding="utf-8") as f:
            f.write("# Options\n")
        with open(os.path.join(sound, "README.md"), "a", encoding="utf-8") as f:
            f.write("\n[an option](docs/options.md#the-b-option)\n")
        if not any("has no heading #the-b-option" in f for f in check_tree(sound, program)):
            failures.append("a link into docs/options.md, once it is there, is not checked")
        for name, (title, file, old, new, expected) in enumerate(BREAKS):
            tree = os.path.join(base, f"break{name}")
            make_tree(tree)
            path = os.path.join(tree, file)
            text = open(path, encoding="utf-8").read()
            if old not in text:
                failures.append(f"{title}: the sound tree has no '{old}' to break")
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
            findings = check_tree(tree, program)
            if not any(expected in f for f in findings):
                failures.append(f"{title}: not found (findings: {findings})")
            else:
                print(f"found {title}")
        tree = os.path.join(base, "not_executable")
        make_tree(tree)
        os.chmod(os.path.join(tree, "scripts", "run.sh"), 0o644)
        if not any("is not executable" in f for f in check_tree(tree, program)):
            failures.append("a script that is not executable: not found")
        else:
            print("found a script that is not executable")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir")
    parser.add_argument("--program", required=True)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        failures = self_test(args.program)
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    if not args.source_dir:
        parser.error("--source-dir is needed")
    source = os.path.abspath(args.source_dir)
    if not os.path.exists(os.path.join(source, "docs", "options.md")):
        print("note: docs/options.md is not there yet; links to it are checked once it is")
    findings = check_tree(source, args.program)
    for finding in findings:
        print(finding)
    if not findings:
        print(f"README.md and {len(documents(source)) - 1} files of docs/: links, commands and counts hold")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
