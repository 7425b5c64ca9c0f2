#!/usr/bin/python3
"""Runs a program on a headless sway of its own, natively on Wayland: the
program gets the compositor's socket (WAYLAND_DISPLAY, its full path) and
HALV_GUI_TEST_PLATFORM=wayland, which the GUI tests take as the platform to
run on. The compositor ends with the program; the program's status is this
one's.

    on_headless_sway.py PROGRAM [ARG...]

sway refuses to run as root: where this runs as root, sway runs as the user
nobody, with a runtime folder of that user's."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# Windows float, at the size the program gives them: a tiling compositor
# resizes a window some time after it is first shown, and the repaint that
# follows would mix with what a test counts.
CONFIG = """output HEADLESS-1 resolution 1920x1080
xwayland disable
default_border none
for_window [title=".*"] floating enable
for_window [app_id=".*"] floating enable
"""


def start_sway(folder):
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    config = os.path.join(folder, "sway.config")
    with open(config, "w") as f:
        f.write(CONFIG)
    command = ["sway", "-c", config]
    if os.geteuid() == 0:
        os.chmod(folder, 0o755)
        os.chown(runtime, 65534, 65534)
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": runtime,
           "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    log = open(os.path.join(folder, "sway.log"), "wb")
    sway = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    # Ready once its IPC answers; a sway that ends first says why in its log.
    while sway.poll() is None:
        names = os.listdir(runtime)
        sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipcs = [n for n in names if n.startswith("sway-ipc.")]
        if sockets and ipcs and subprocess.run(["swaymsg", "-s", os.path.join(runtime, ipcs[0]), "-t", "get_version"],
                                               capture_output=True).returncode == 0:
            return sway, os.path.join(runtime, sockets[0])
        time.sleep(0.05)
    log.close()
    with open(os.path.join(folder, "sway.log"), errors="replace") as f:
        sys.exit("sway ended at once:\n" + f.read())


def main(argv):
    if not argv:
        sys.exit(__doc__)
    for tool in ("sway", "swaymsg"):
        if not shutil.which(tool):
            sys.exit("%s is needed (scripts/install-deps.sh)" % tool)
    # A folder the user nobody can reach: TMPDIR may lie below folders only
    # root may enter.
    folder = tempfile.mkdtemp(prefix="halv_sway_", dir="/tmp")
    try:
        sway, socket = start_sway(folder)
        try:
            env = dict(os.environ, WAYLAND_DISPLAY=socket, HALV_GUI_TEST_PLATFORM="wayland")
            env.pop("DISPLAY", None)
            return subprocess.call(argv, env=env)
        finally:
            sway.terminate()
            sway.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
