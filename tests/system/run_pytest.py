"""Runs one system test file under pytest with its temporary files in a
folder of its own under TMPDIR, removed when the run ends, passed or not.

pytest empties the folder it is given at start, and its default one is
shared by every run of the same user: two runs over one build folder, or
the test files CTest runs side by side, would delete each other's files.

    python3 run_pytest.py TEST_FILE [pytest arguments...]
"""

import os
import shutil
import sys
import tempfile

import pytest


def main(arguments):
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
