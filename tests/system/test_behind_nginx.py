"""Full sign-ins to both broker kinds through Debian's nginx as a TLS reverse
proxy in front of the scripted broker, one nginx configuration per row. The
test starts its own nginx on 127.0.0.1 from a configuration written into its
temporary folder; the system's nginx service is never used."""

import os
import shutil
import signal
import socket
import subprocess
import time

import pytest

import testview_harness as tv
from test_sign_in import (PASSWORD, connection_manager_scenario, kelm_scenario, sign_in_expected, start,
                          sign_in_to_desktops, finish, assert_password_never_written)

NGINX = "/usr/sbin/nginx"

# The desktop list may still be shown while the chosen desktop is allocated
# through the proxy; the session then ends at once, as its target refuses.
WHILE_THE_DESKTOP_STARTS = ("STATUS_MSG", "SELECT_DESKTOP", "IN_SESSION_VIEW_DISCONNECTED")

NGINX_CONF = """
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log info;
events { worker_connections 64; }
http {
    access_log %(dir)s/access.log;
    client_body_temp_path %(dir)s/client_body;
    proxy_temp_path %(dir)s/proxy;
    fastcgi_temp_path %(dir)s/fastcgi;
    uwsgi_temp_path %(dir)s/uwsgi;
    scgi_temp_path %(dir)s/scgi;
    server {
        listen 127.0.0.1:%(port)d ssl;
        ssl_certificate %(certs)s/leaf_chain.pem;
        ssl_certificate_key %(certs)s/leaf.key;
        %(extra)s
        location / {
            proxy_pass https://127.0.0.1:%(upstream)d;
        }
    }
}
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until_listening(port, process, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1.0).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Nginx:
    """nginx in the foreground, one process, everything under `folder`."""

    def __init__(self, folder, certs, upstream_port, extra):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.port = free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF % {"dir": folder, "port": self.port, "certs": certs, "upstream": upstream_port,
                                  "extra": extra})
        self.stderr = open(os.path.join(folder, "nginx.stderr"), "wb")
        self.process = subprocess.Popen([NGINX, "-p", folder, "-e", os.path.join(folder, "error.log"), "-c", conf,
                                         "-g", "daemon off; master_process off;"],
                                        stdin=subprocess.DEVNULL, stdout=self.stderr, stderr=self.stderr)
        if not wait_until_listening(self.port, self.process):
            self.stop()
            raise AssertionError("nginx did not start: %s" % self.error_log())

    @property
    def url(self):
        return "https://127.0.0.1:%d" % self.port

    def error_log(self):
        path = os.path.join(self.folder, "error.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


@pytest.fixture
def start_nginx(tmp_path, make_certs):
    if not os.access(NGINX, os.X_OK):
        pytest.skip("nginx is not installed (scripts/install-deps.sh installs it)")
    servers = []

    def run(upstream_port, extra=""):
        server = Nginx(str(tmp_path / ("nginx%d" % len(servers))), make_certs, upstream_port, extra)
        servers.append(server)
        return server

    yield run
    for server in servers:
        server.stop()


CONFIGURATIONS = [
    pytest.param("", id="defaults"),
    pytest.param("keepalive_timeout 0;", id="keepalive_timeout_0"),
    pytest.param("keepalive_requests 2;", id="keepalive_requests_2"),
    pytest.param("ssl_protocols TLSv1.2;", id="tls_1_2"),
    pytest.param("ssl_protocols TLSv1.3;", id="tls_1_3"),
]


def sign_in_to_connection_manager(start_client, ca_file, nginx, broker):
    client = start_client(ca_file)
    harness = start(client)
    with sign_in_expected(client):
        desktops = sign_in_to_desktops(harness, nginx.url, "alice")
        assert sorted(desktops.return_args) == ["Windows A", "Windows B"]
        assert desktops.security_mode.mode == tv.Response.SECURITY_GOOD
        page = harness.set_desktop("Windows A")
        harness.expect_page("ENTER_BROKER_URL", first=page, passing=WHILE_THE_DESKTOP_STARTS)
    client.wait_for_log("Instantiating VorixBrokerClient")
    assert "allocate-resource" in broker.records()
    finish(harness, client)
    assert_password_never_written(client, broker)
    return client


@pytest.mark.parametrize("extra", CONFIGURATIONS)
def test_connection_manager_sign_in_through_nginx(start_broker, start_nginx, start_client, make_certs, refused_port,
                                                  extra):
    broker = start_broker(connection_manager_scenario(refused_port))
    nginx = start_nginx(broker.port, extra)
    sign_in_to_connection_manager(start_client, make_certs + "/ca.pem", nginx, broker)


@pytest.mark.parametrize("extra", CONFIGURATIONS)
def test_kelm_sign_in_through_nginx(start_broker, start_nginx, start_client, make_certs, refused_port, extra):
    broker = start_broker(kelm_scenario(refused_port))
    nginx = start_nginx(broker.port, extra)
    client = start_client(make_certs + "/ca.pem", settings={"enable_zembra_kelm": 1})
    harness = start(client)
    with sign_in_expected(client):
        desktops = sign_in_to_desktops(harness, nginx.url, "erin")
        assert list(desktops.return_args) == ["Kelm One"]
        page = harness.set_desktop("Kelm One")
        harness.expect_page("ENTER_BROKER_URL", first=page, passing=WHILE_THE_DESKTOP_STARTS)
    client.wait_for_log("Instantiating KelmBrokerClient")
    assert "get-desktop-connection" in broker.records()
    finish(harness, client)
    assert_password_never_written(client, broker)


def test_upstream_down_gives_a_clear_error_and_the_next_sign_in_works(start_broker, start_nginx, start_client,
                                                                      make_certs, refused_port):
    upstream = free_port()
    nginx = start_nginx(upstream)
    client = start_client(make_certs + "/ca.pem")
    harness = start(client)
    with sign_in_expected(client):
        harness.expect_page("ENTER_BROKER_URL")
        page = harness.set_broker_url(nginx.url)
        error = harness.expect_page("ERROR_MSG", first=page)
        assert error.return_args, "the error names the problem"
        # Every probe try says why it failed, in a line the default log keeps.
        client.wait_for_log("Broker probe of %s as connection manager (limit 1 s): "
                            "communicating with connection server: HTTP/1.1 502" % nginx.url)
        page = harness.navigate("ACCEPT")
        harness.expect_page("ENTER_BROKER_URL", first=page)

        broker = start_broker(connection_manager_scenario(refused_port), port=upstream)
        desktops = sign_in_to_desktops(harness, nginx.url, "alice")
        assert sorted(desktops.return_args) == ["Windows A", "Windows B"]
    finish(harness, client)
    assert_password_never_written(client, broker)
