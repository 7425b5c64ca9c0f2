"""Runs one system test file under pytest with its temporary files in a
folder of its own under TMPDIR, removed when the run ends, passed or not.

pytest empties the folder it is given at start, and its default one is
shared by every run of the same user: two runs over one build folder, or
the test files CTest runs side by side, would delete each other's files.

    python3 run_pytest.py [--session-bus] TEST_FILE [pytest arguments...]

With HALV_SKIP_IS_FAILURE=1 in the environment (the test script sets it
once it has installed every tool the tests need) a skipped test counts as
failed: there a skip means a test that checked nothing, not a missing tool.

--session-bus runs the tests on a session bus of their own (dbus-run-session)
whose runtime folder is the run's own too. The accessibility bus that bus
starts puts its socket in the runtime folder (without one, at the same path
under ~/.cache for every session of the user): runs side by side would
otherwise take over each other's accessibility bus, and a program would
join another run's bus than the one its test reads.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest


def on_own_session_bus(arguments):
    runtime = tempfile.mkdtemp(prefix="session_bus_runtime.")
    try:
        return subprocess.run([shutil.which("dbus-run-session") or "dbus-run-session", "--", sys.executable,
                               os.path.abspath(__file__), *arguments],
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime)).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


class SkipIsFailure:
    """Turns a skipped test's report into a failure that names the skip."""

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_makereport(self, item, call):
        outcome = yield
        report = outcome.get_result()
        if report.skipped and not hasattr(report, "wasxfail"):
            reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
            report.outcome = "failed"
            report.longrepr = "skipped where every tool is installed (HALV_SKIP_IS_FAILURE): %s" % reason


def main(arguments):
    if arguments[0] == "--session-bus":
        return on_own_session_bus(arguments[1:])
    test_file = arguments[0]
    name = os.path.splitext(os.path.basename(test_file))[0]
    folder = tempfile.mkdtemp(prefix="%s." % name)
    try:
        plugins = [SkipIsFailure()] if os.environ.get("HALV_SKIP_IS_FAILURE") == "1" else []
        return pytest.main(["-v", "-rs", "-p", "no:cacheprovider", "--basetemp", os.path.join(folder, "pytest"),
                            *arguments[1:], test_file], plugins=plugins)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
