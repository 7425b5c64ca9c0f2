"""Finds the test view's harness for the benchmarks that drive the client."""
import os
import sys


def find_harness():
    """Makes the test view's harness importable without PYTHONPATH: it is
    generated into the build folder of the client named by --client."""
    try:
        import testview_harness  # noqa: F401  (PYTHONPATH names it)
        return
    except ImportError:
        pass
    client = None
    for i, argument in enumerate(sys.argv):
        if argument == "--client" and i + 1 < len(sys.argv):
            client = sys.argv[i + 1]
        elif argument.startswith("--client="):
            client = argument[len("--client="):]
    if client:
        build = os.path.dirname(os.path.dirname(os.path.abspath(client)))
        folder = os.path.join(build, "Tools", "testview_client", "python")
        if os.path.isfile(os.path.join(folder, "testview_harness.py")):
            sys.path.insert(0, folder)
            return
    sys.exit("the test view's harness was not found: name the built client with --client BUILD/client/vorix_client "
             "(its build folder holds the harness) or put BUILD/Tools/testview_client/python in PYTHONPATH")
