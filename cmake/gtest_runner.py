#!/usr/bin/python3 -IS
"""Runs one GoogleTest program for CTest and passes only when every case it
was asked to run ran to its end and passed.

A program's exit status alone does not say that: a case that calls exit(0)
ends the process with success before the cases after it run, a filter that
selects nothing passes, and a skipped case counts as passed. The runner reads
what GoogleTest itself reports (its XML file, written only at a normal end,
and TEST_PREMATURE_EXIT_FILE, removed only at a normal end) and fails the
entry naming the case where it went wrong. It streams the program's output
as it comes, keeping track of the case that runs, so that a case that hangs
is named when the runner's own limits end the program; those limits lie
below CTest's, which would end the runner with no word.

usage: gtest_runner.py [--allow-skip PATTERN]... [--case-limit S] [--limit S] -- PROGRAM [ARG...]

PATTERN is a case's full name (Suite.Case, Prefix/Suite.Case/Param) with
* and ? as wildcards: a case that matches may skip itself. When every case
that ran was such a skip, the runner says ALLOWED_SKIP_LINE for the reader
and ends with ALLOWED_SKIP_STATUS, which the registration gives CTest
(SKIP_RETURN_CODE) to report the entry as skipped. Only that status does:
the program's output passes through, and a case may print anything, that
line too. A run the runner checks ends with 0, 1 or ALLOWED_SKIP_STATUS,
never with the program's own status.
"""

import fnmatch
import os
import re
import select
import signal
import sys
import time
import xml.etree.ElementTree as ElementTree

ALLOWED_SKIP_LINE = "halv-gtest-runner: every selected case skipped itself, as its registration allows"
# HALV_GTEST_RUNNER_SKIP_STATUS in cmake/HalvGtestRunner.cmake.
ALLOWED_SKIP_STATUS = 77
PREFIX = "halv-gtest-runner: "
SKIP_MARK = b"[  SKIPPED ]"
QUIET_SKIP_MARK = b"[  skipped ]"

# GoogleTest's progress lines: "[ RUN      ] Suite.Case", "[       OK ] Suite.Case (3 ms)".
CASE_LINE = re.compile(rb"^\[ *(RUN|OK|FAILED|SKIPPED) *\] ([^ \r\n]+)")


class Arguments:
    def __init__(self, argv):
        self.allowed_skips = []
        self.case_limit = None
        self.limit = None
        self.command = []
        index = 0
        while index < len(argv):
            word = argv[index]
            if word == "--":
                self.command = argv[index + 1:]
                break
            if index + 1 >= len(argv):
                raise SystemExit(PREFIX + "%s needs a value" % word)
            value = argv[index + 1]
            if word == "--allow-skip":
                self.allowed_skips.append(value)
            elif word == "--case-limit":
                self.case_limit = float(value)
            elif word == "--limit":
                self.limit = float(value)
            else:
                raise SystemExit(PREFIX + "unknown option " + word)
            index += 2
        if not self.command:
            raise SystemExit(PREFIX + "no program given (after --)")


class CaseTracker:
    """Follows GoogleTest's own progress lines in the output."""

    def __init__(self):
        self.running = None
        self.started_at = None
        self.last_ended = None
        self.partial = b""

    def feed(self, data, out):
        """Passes the output on line by line. GoogleTest's skip marks go
        on in lower case, as a second guard: CTest reports a skip by the
        runner's exit status alone (cmake/HalvGtestDiscovery.cmake takes out
        the pattern CTest's discovery would match them with)."""
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        for line in lines:
            self._line(line)
            out.write(line.replace(SKIP_MARK, QUIET_SKIP_MARK) + b"\n")
        out.flush()

    def flush(self, out):
        if self.partial:
            out.write(self.partial.replace(SKIP_MARK, QUIET_SKIP_MARK) + b"\n")
            self.partial = b""
        out.flush()

    def _line(self, line):
        match = CASE_LINE.match(line)
        if not match:
            return
        name = match.group(2).decode("utf-8", "replace")
        if match.group(1) == b"RUN":
            self.running = name
            self.started_at = time.monotonic()
        elif name == self.running:
            self.last_ended = name
            self.running = None

    def where(self):
        if self.running:
            return "in case " + self.running
        if self.last_ended:
            return "after case %s ended" % self.last_ended
        return "before any case started"


def start(command, environment):
    """Starts the program in a process group of its own, its output (both
    streams, in their order) on a pipe; returns its id and the pipe."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            null = os.open(os.devnull, os.O_RDONLY)
            os.dup2(null, 0)
            os.dup2(write_end, 1)
            os.dup2(write_end, 2)
            os.closerange(3, 1 << 16)
            os.execvpe(command[0], command, environment)
        except OSError as error:
            os.write(2, ("%scannot start %s: %s\n" % (PREFIX, command[0], error)).encode())
        os._exit(127)
    os.close(write_end)
    return pid, read_end


def run_streaming(arguments, environment, tracker):
    """Runs the program, copying its output to ours; returns its status (a
    negative signal number when a signal ended it), or a text saying which
    limit ended it."""
    pid, output = start(arguments.command, environment)

    def end_program(*_):
        end_group(pid)
        raise SystemExit(PREFIX + "ended from outside " + tracker.where())

    signal.signal(signal.SIGTERM, end_program)
    signal.signal(signal.SIGINT, end_program)
    started = time.monotonic()
    out = sys.stdout.buffer
    while True:
        now = time.monotonic()
        wait = None
        if arguments.limit is not None:
            wait = started + arguments.limit - now
        if arguments.case_limit is not None and tracker.running:
            left = tracker.started_at + arguments.case_limit - now
            wait = left if wait is None else min(wait, left)
        if wait is not None and wait <= 0:
            break
        readable, _, _ = select.select([output], [], [], wait)
        if not readable:
            continue
        data = os.read(output, 65536)
        if not data:
            tracker.flush(out)
            # Every writer has closed the pipe: the program and whatever it
            # started that kept its output.
            os.close(output)
            # Left unreaped until the group is ended, so that its id still
            # names this program's group.
            os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
            end_group(pid)
            _, wait_status = os.waitpid(pid, 0)
            return os.waitstatus_to_exitcode(wait_status), None
        tracker.feed(data, out)
    tracker.flush(out)
    os.close(output)
    end_group(pid)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    if arguments.case_limit is not None and tracker.running and \
            time.monotonic() >= tracker.started_at + arguments.case_limit:
        return None, "hung %s: it ran %g s, past the runner's limit for one case" % (
            tracker.where(), arguments.case_limit)
    return None, "hung %s: the program ran %g s, past the runner's limit for the whole program" % (
        tracker.where(), arguments.limit)


def end_group(pid):
    """Ends what the program started in its process group and left behind."""
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def full_name(case):
    return "%s.%s" % (case.get("classname", ""), case.get("name", ""))


def read_cases(xml_path):
    """The cases of GoogleTest's report: those it selected, disabled ones aside."""
    root = ElementTree.parse(xml_path).getroot()
    cases = []
    for case in root.iter("testcase"):
        if case.get("result") == "suppressed":
            continue
        cases.append(case)
    return cases


def verdicts(cases, allowed_skips):
    """Returns (problems, skipped as allowed): a problem names its case."""
    problems = []
    skipped = []
    for case in cases:
        name = full_name(case)
        if case.find("failure") is not None:
            problems.append("case %s failed" % name)
        elif case.get("status") != "run":
            problems.append("case %s did not run (status %s)" % (name, case.get("status")))
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            if any(fnmatch.fnmatchcase(name, pattern) for pattern in allowed_skips):
                skipped.append(name)
            else:
                element = case.find("skipped")
                reason = element.get("message", "") if element is not None else ""
                problems.append("case %s skipped itself (%s), and its registration allows no skip for it"
                                % (name, reason.strip().splitlines()[-1] if reason.strip() else "no reason given"))
        elif case.get("result") not in (None, "completed"):
            problems.append("case %s ended as %s" % (name, case.get("result")))
    return problems, skipped


def wants_no_check(command):
    # CTest's discovery lists the cases through the same launcher.
    return any(word.startswith("--gtest_list_tests") for word in command[1:])


def main(argv):
    arguments = Arguments(argv)
    if wants_no_check(arguments.command):
        os.execvp(arguments.command[0], arguments.command)
    folder = os.path.join(os.environ.get("TMPDIR") or "/tmp", "halv-gtest-runner-%d" % os.getpid())
    os.mkdir(folder, 0o700)
    try:
        return check(arguments, folder)
    finally:
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)


def check(arguments, folder):
    xml_path = os.path.join(folder, "report.xml")
    premature_exit_path = os.path.join(folder, "premature-exit")
    environment = dict(os.environ)
    environment["TEST_PREMATURE_EXIT_FILE"] = premature_exit_path
    # The report goes where the runner reads it, whatever the caller's
    # environment names.
    environment.pop("GTEST_OUTPUT", None)
    arguments.command = arguments.command + ["--gtest_output=xml:" + xml_path]
    tracker = CaseTracker()
    status, hang = run_streaming(arguments, environment, tracker)
    sys.stdout.flush()
    if hang:
        return fail(hang)
    if status < 0:
        return fail("the program ended on signal %d %s" % (-status, tracker.where()))
    if os.path.exists(premature_exit_path) or not os.path.exists(xml_path):
        return fail("the program ended early, with status %d, %s: the cases after it did not run"
                    % (status, tracker.where()))
    try:
        cases = read_cases(xml_path)
    except ElementTree.ParseError as error:
        return fail("GoogleTest's report is unreadable (%s)" % error)
    if not cases:
        return fail("no case was selected (filter %s)" % selecting_filter(arguments.command))
    problems, skipped = verdicts(cases, arguments.allowed_skips)
    if problems:
        return fail("; ".join(problems))
    if status != 0:
        return fail("the program ended with status %d although every case passed" % status)
    if len(skipped) == len(cases):
        print(ALLOWED_SKIP_LINE, flush=True)
        return ALLOWED_SKIP_STATUS
    return 0


def selecting_filter(command):
    for word in reversed(command):
        if word.startswith("--gtest_filter="):
            return word[len("--gtest_filter="):]
    return os.environ.get("GTEST_FILTER", "unset, so every case")


def fail(reason):
    print(PREFIX + "FAILED: " + reason, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
