import os, subprocess, time
from test_wayland_session import *  # noqa
from test_wayland_session import Sway, Agent, wait_until, keys_reach_the_host, APP_ID
from conftest import program

def test_repro(tmp_path, sway, native_session, standin_host):
    client, harness, connection = native_session(env={"WAYLAND_DEBUG": "1"})
    wait_until("window", lambda: [w for w in sway.windows() if w.get("app_id") == APP_ID])
    keys_reach_the_host(sway, standin_host, connection)
    wayland = sway.typing_environment()
    crowd = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), os.environ.get("WLC_N", "5000"), "100", "crowd"], env=wayland,
                             stdout=subprocess.PIPE, text=True)
    print("crowd:", crowd.stdout.readline())
    for _ in range(100):
        if not client.is_running():
            break
        time.sleep(0.1)
    print("running:", client.is_running())
    os.system("cp %s /tmp/wlc/client.stderr; cp %s/sway.log /tmp/wlc/sway.log" % (client.stderr_path, tmp_path))
    crowd.terminate(); crowd.wait()
    assert client.is_running()

from test_x11_session import start
from test_sign_in import connection_manager_scenario

def test_repro_idle(tmp_path, sway, start_broker, standin_host):
    broker = start_broker(connection_manager_scenario(standin_host.port))
    home = tmp_path / "home"
    (home / "config" / "Halvane").mkdir(parents=True, exist_ok=True)
    client = tv.ClientProcess(program("VORIX_CLIENT"), str(home), args=("-l", "3"),
                              env={"SSL_CERT_FILE": broker.ca_file, "QT_QPA_PLATFORM": "wayland",
                                   "WAYLAND_DISPLAY": sway.socket, "DISPLAY": None})
    client.start()
    harness = start(client)
    wait_until("window", lambda: sway.windows())
    time.sleep(2)
    wayland = sway.typing_environment()
    crowd = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), os.environ.get("WLC_N", "5000"), "100", "crowd"], env=wayland,
                             stdout=subprocess.PIPE, text=True)
    print("crowd:", crowd.stdout.readline())
    for _ in range(50):
        if not client.is_running():
            break
        time.sleep(0.1)
    print("running:", client.is_running(), sway.windows())
    crowd.terminate(); crowd.wait()
    os.system("cp %s /tmp/wlc/client2.stderr" % (client.stderr_path))
    alive = client.is_running()
    client.stop()
    assert alive

def test_repro_profile(tmp_path, sway, native_session, standin_host):
    client, harness, connection = native_session()
    wait_until("window", lambda: [w for w in sway.windows() if w.get("app_id") == APP_ID])
    keys_reach_the_host(sway, standin_host, connection)
    pid = client.process.pid
    def snap():
        out = {}
        for t in os.listdir("/proc/%d/task" % pid):
            try:
                s = open("/proc/%d/task/%s/stat" % (pid, t)).read()
                name = s[s.index("(")+1:s.rindex(")")]
                f = s[s.rindex(")")+2:].split()
                out[t] = (name, int(f[11]) + int(f[12]))
            except Exception:
                pass
        return out
    a = snap(); time.sleep(3); b = snap()
    for t in b:
        if t in a and b[t][1] - a[t][1] > 0:
            print("THREAD", t, b[t][0], b[t][1] - a[t][1])
    os.system("perf record -o /tmp/wlc/perf.data -g -t %d -- sleep 3 >/dev/null 2>&1" % pid)

@pytest.mark.parametrize("prog,paint", [("bare", ""), ("bare", "1"), ("bare_asan", "1")])
def test_repro_bare(tmp_path, sway, prog, paint):
    wayland = sway.typing_environment()
    err = open(tmp_path / "bare.err", "w+")
    env = dict(wayland, XDG_RUNTIME_DIR=sway.runtime, QT_QPA_PLATFORM="wayland")
    if paint:
        env["BARE_PAINT"] = "1"
    bare = subprocess.Popen(["/tmp/wlc/bare/" + prog], env=env, stderr=err)
    wait_until("window", lambda: [w for w in sway.windows() if w.get("focused")])
    sway.type("-k", "Insert")
    time.sleep(1)
    results = []
    for n in (2000, 5000, 5000, 5000):
        crowd = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), str(n), "100", "crowd"], env=wayland,
                                 stdout=subprocess.PIPE, text=True)
        crowd.stdout.readline()
        time.sleep(1.5)
        crowd.terminate(); crowd.wait()
        results.append((n, bare.poll()))
        if bare.poll() is not None:
            break
    err.seek(0)
    print("RESULT", prog, paint, results, err.read()[-600:].replace("\n"," | "))
    if bare.poll() is None:
        bare.terminate(); bare.wait()

from test_wayland_session import Relay

def test_repro_relay(tmp_path, sway, agent):
    relay = Relay(str(tmp_path), sway, agent)
    wayland = sway.typing_environment()
    agent.wait_for("Clipboard client protocol version")
    results = []
    for n in (2000, 5000, 5000, 5000, 10000, 20000):
        crowd = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), str(n), "100", "crowd %d" % n], env=wayland,
                                 stdout=subprocess.PIPE, text=True)
        crowd.stdout.readline()
        time.sleep(1.5)
        crowd.terminate(); crowd.wait()
        results.append((n, "no longer shared" in relay.text()))
        if results[-1][1]:
            break
    print("RESULT relay", results, relay.text()[-3000:])
    relay.stop()
