"""Runs one system test file under pytest with its temporary files in a
folder of its own under TMPDIR, removed when the run ends, passed or not.

pytest empties the folder it is given at start, and its default one is
shared by every run of the same user: two runs over one build folder, or
the test files CTest runs side by side, would delete each other's files.

    python3 run_pytest.py [--session-bus] TEST_FILE [pytest arguments...]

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


def main(arguments):
    if arguments[0] == "--session-bus":
        return on_own_session_bus(arguments[1:])
    test_file = arguments[0]
    name = os.path.splitext(os.path.basename(test_file))[0]
    folder = tempfile.mkdtemp(prefix="%s." % name)
    try:
        return pytest.main(["-v", "-p", "no:cacheprovider", "--basetemp", os.path.join(folder, "pytest"),
                            *arguments[1:], test_file])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
