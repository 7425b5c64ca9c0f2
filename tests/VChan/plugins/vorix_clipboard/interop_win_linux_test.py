#!/usr/bin/python3
"""Interop in relay mode: the Windows client half under Wine and the Linux
server half with its X11 body, each in a vchan_host_relay of its own build,
joined over TCP on 127.0.0.1. Text and an image cross both ways: a Wine helper
uses the Windows clipboard, xclip the X11 one on a display of the test's own.

Wine's display and prefix come from the caller (scripts/test-windows.sh); the
Linux build is found through HALV_LINUX_BUILD_DIR. Without it the test is
skipped (status 77)."""

import argparse
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77


def pattern(x, y):
    return ((40 * x + 7) & 255, (60 * y + 11) & 255, (13 * (x + y) + 3) & 255)


def make_png(width, height):
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in pattern(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def bmp_pixels(data):
    """Width, height and rows of (r, g, b) of a 24- or 32-bit BMP file, top row first."""
    if len(data) < 54 or data[:2] != b"BM":
        return None
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        return None
    step = bits // 8
    row = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y
        base = offset + row * stored
        rows.append([(data[base + step * x + 2], data[base + step * x + 1], data[base + step * x])
                     for x in range(width)])
    return width, abs(height), rows


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG, top row first."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat, width, height, colour = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            if depth != 8 or colour not in (2, 6):
                return None
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = 3 if colour == 2 else 4
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[step * x:step * x + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class Program:
    """A program whose output lines are collected as they come."""

    def __init__(self, command, env, stdin=None):
        self.lines = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen(command, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, text, bound=60):
        """The first line holding the text, once it came; None if the program ended or the bound passed first."""
        with self.changed:
            self.changed.wait_for(lambda: self.first(text) is not None or self.process.poll() is not None,
                                  timeout=bound)
            return self.first(text)

    def first(self, text):
        return next((line for line in self.lines if text in line), None)


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_end, 16)
        if not piece:
            break
        number += piece
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def poll(check, bound=60):
    """Asks again until the other process has done its part, or the bound passes."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.05)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-relay", required=True)
    parser.add_argument("--wine-plugin", required=True)
    parser.add_argument("--wine-tool", required=True)
    args = parser.parse_args()

    linux_build = os.environ.get("HALV_LINUX_BUILD_DIR", "")
    linux_relay = os.path.join(linux_build, "stand_in/vchan_host/vchan_host_relay")
    linux_plugin = os.path.join(linux_build, "VChan/plugins/vorix_clipboard/libvorix_vchan_clipboard.so")
    if not linux_build or not os.path.exists(linux_relay) or not os.path.exists(linux_plugin):
        print("no Linux build with the relay and the plug-in (HALV_LINUX_BUILD_DIR); skipped")
        return SKIP

    xvfb, linux_display = start_display()
    linux_env = dict(os.environ, DISPLAY=linux_display)
    linux_env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    wine_env = dict(os.environ)
    server = client = None
    failures = []

    def wine(*command):
        return subprocess.run(["wine", args.wine_tool, *command], env=wine_env, timeout=120).returncode

    def xclip_out(target):
        try:
            return subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=linux_env,
                                  capture_output=True, timeout=10).stdout
        except subprocess.TimeoutExpired:
            return b""

    def check(name, ok):
        print(("ok   " if ok else "FAIL ") + name)
        if not ok:
            failures.append(name)

    try:
        server = Program([linux_relay, "--half", "server", "--plugin", linux_plugin, "--listen", "127.0.0.1:0"],
                         linux_env)
        listening = server.wait_for("listening on 127.0.0.1:")
        if listening is None:
            check("the Linux relay listens", False)
            return 1
        port = listening.rsplit(":", 1)[1]
        client = Program(["wine", args.wine_relay, "--half", "client", "--plugin", "Z:" + args.wine_plugin,
                          "--connect", "127.0.0.1:" + port], wine_env, stdin=subprocess.PIPE)
        check("the halves shake hands", client.wait_for("[RX] Clipboard redirect direction: [1]") is not None)
        if failures:
            return 1

        # Windows first: on joining, the client half hands over what its
        # clipboard already holds, and the server half puts that on the X11
        # clipboard. Once Linux shows the text set after the join, that
        # hand-over is behind us and cannot overwrite what Linux sets next.
        wine("set-text", "hello from windows")
        check("text from Windows reaches Linux",
              poll(lambda: xclip_out("UTF8_STRING") == b"hello from windows") is not None)

        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"hello from linux", env=linux_env,
                       timeout=30)
        check("text from Linux reaches Windows", wine("wait-text", "hello from linux") == 0)

        with tempfile.NamedTemporaryFile(suffix=".png") as png:
            png.write(make_png(4, 3))
            png.flush()
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.name], env=linux_env,
                           timeout=30)
            check("an image from Linux reaches Windows", wine("wait-dib", "4", "3") == 0)

        wine("set-dib", "5", "2")
        expected = (5, 2, [[pattern(x, y) for x in range(5)] for y in range(2)])

        def image_on_linux():
            for target, decode in (("image/bmp", bmp_pixels), ("image/png", png_pixels)):
                data = xclip_out(target)
                if data and decode(data) == expected:
                    return True
            return False

        check("an image from Windows reaches Linux", poll(image_on_linux) is not None)
        return 1 if failures else 0
    finally:
        if client is not None:
            client.process.stdin.close()
            try:
                client.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                client.process.kill()
        if server is not None:
            server.process.send_signal(signal.SIGTERM)
            try:
                server.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                server.process.kill()
        xvfb.terminate()
        xvfb.wait()
        if failures:
            for name, program in (("Linux server", server), ("Windows client", client)):
                if program is not None:
                    print("--- " + name)
                    print("\n".join(program.lines[-150:]))


if __name__ == "__main__":
    sys.exit(main())
