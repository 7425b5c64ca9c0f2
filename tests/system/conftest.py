"""Fixtures of the system tests: the built client with the test view, the
scripted broker over HTTPS on 127.0.0.1, each in folders of the test's own.

The paths of the programs come from the environment (CTest sets them):
VORIX_CLIENT, SCRIPTED_BROKER, MAKE_TEST_CERTS and STANDIN_HOST; PYTHONPATH
holds the harness and its generated messages.
"""

import os
import queue
import socket
import shutil
import subprocess
import threading

import pytest

import testview_harness as tv


def program(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("%s does not name a built program" % variable)
    return path


class ScriptedBroker:
    """The scripted broker program, stopped when its test ends."""

    def __init__(self, folder, scenario, certificate=None, key=None, port=0):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.cert_dir = os.path.join(folder, "certs")
        self.record_file = os.path.join(folder, "requests.log")
        scenario_file = os.path.join(folder, "broker.scenario")
        # Lone surrogates stand for bytes that are not UTF-8 (a hostile broker's text).
        with open(scenario_file, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(scenario)
        command = [program("SCRIPTED_BROKER"), "--scenario", scenario_file, "--record", self.record_file,
                   "--port", str(port), "--stdin-lifeline"]
        if certificate:
            command += ["--cert", certificate, "--key", key]
        else:
            os.makedirs(self.cert_dir, exist_ok=True)
            command += ["--cert-dir", self.cert_dir]
        self.stderr = open(os.path.join(folder, "broker.stderr"), "wb")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise tv.HarnessError("the scripted broker did not start: %r" % line)
        self.port = int(line)

    @property
    def url(self):
        return "https://127.0.0.1:%d" % self.port

    @property
    def ca_file(self):
        return os.path.join(self.cert_dir, "ca.pem")

    def records(self):
        if not os.path.exists(self.record_file):
            return ""
        with open(self.record_file, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


@pytest.fixture
def start_broker(tmp_path):
    brokers = []

    def start(scenario, **kwargs):
        broker = ScriptedBroker(str(tmp_path / ("broker%d" % len(brokers))), scenario, **kwargs)
        brokers.append(broker)
        return broker

    yield start
    for broker in brokers:
        broker.stop()


@pytest.fixture
def start_client(tmp_path):
    """Starts the client in a temporary home, trusting the given CA file."""
    clients = []

    def start(ca_file, settings=None, args=(), env=None):
        home = str(tmp_path / "home")
        if settings:
            folder = os.path.join(home, "config", "Halvane")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "Halvane Vorix Client.conf"), "w") as f:
                f.write("[General]\n")
                for key, value in settings.items():
                    f.write("%s=%s\n" % (key, value))
        client = tv.ClientProcess(program("VORIX_CLIENT"), home, args=args,
                                  env=dict(env or {}, SSL_CERT_FILE=ca_file))
        clients.append(client)
        return client.start()

    yield start
    for client in clients:
        client.stop()


@pytest.fixture
def make_certs(tmp_path):
    """A fresh test PKI written by the certificate tool; returns its folder."""
    folder = str(tmp_path / "pki")
    os.makedirs(folder)
    subprocess.run([program("MAKE_TEST_CERTS"), folder], check=True)
    return folder


@pytest.fixture
def refused_port():
    """A port on 127.0.0.1 that refuses connections for the test's length."""
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    yield holder.getsockname()[1]
    holder.close()


class HostWaitError(tv.HarnessError):
    """A wait for the stand-in host that ran out. The host's connections are
    described only when the error is shown: a caller that expects a wait to
    run out (a click tried again) pays nothing for them."""

    def __init__(self, text, host):
        super().__init__(text)
        self.text = text
        self.host = host
        self.described = None

    def __str__(self):
        if self.described is None:
            self.described = "%s\n%s" % (self.text, self.host.describe_connections())
        return self.described


class StandInHost:
    """The stand-in session host program on 127.0.0.1: it prints one line per
    event ("ACCEPTED <id>", "LINE <id> <text>", "CLOSED <id>") and takes
    commands such as "drop <id> <cause>"."""

    def __init__(self):
        self.process = subprocess.Popen([program("STANDIN_HOST")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            self.stop()
            raise tv.HarnessError("the stand-in host did not start: %r" % first)
        self.port = int(first[1])
        self.events = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.events.put(line.rstrip("\n"))

    def wait_for(self, prefix, timeout=60.0):
        """The first event starting with prefix, from those not yet taken."""
        for index, event in enumerate(self.seen):
            if event.startswith(prefix):
                return self.seen.pop(index)
        while True:
            try:
                event = self.events.get(timeout=timeout)
            except queue.Empty:
                raise HostWaitError("the stand-in host reported no %s (saw %s)" % (prefix, self.seen), self)
            if event.startswith(prefix):
                return event
            self.seen.append(event)

    def take_received(self):
        """Moves every event received so far to those not yet taken, so that
        a test can tell them from the ones that follow."""
        while True:
            try:
                self.seen.append(self.events.get_nowait())
            except queue.Empty:
                return

    def describe_connections(self):
        """The host's TCP connections with their queues, and its threads'
        stacks: whether bytes sent to the host arrived and were left unread,
        or never arrived."""
        text = ""
        try:
            if shutil.which("ss"):
                text += subprocess.run(["ss", "-tnpi", "( sport = :%d or dport = :%d )" % (self.port, self.port)],
                                       capture_output=True, text=True, timeout=30).stdout
            if shutil.which("gdb") and self.process.poll() is None:
                text += subprocess.run(["gdb", "-batch", "-p", str(self.process.pid), "-ex", "thread apply all bt"],
                                       capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.SubprocessError) as error:
            text += "(no more: %s)" % error
        return text

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def standin_host():
    host = StandInHost()
    yield host
    host.stop()
