"""The libraries each view's process maps once its first window is up, on a
real X server, the program started as a user starts it: the widget view and
the test view map nothing of Qt Quick, QML or Qt Network; the widget and QML
views map nothing of the harness's messages (protobuf) and neither maps
p11-kit, which only a smart card needs; the QML and test views come up
through their modules, which the program loads only when that view is
chosen."""

import os
import subprocess
import time

import testview_harness as tv
from conftest import program
from test_x11_session import WidgetClient, dialog_of_size, xvfb  # noqa: F401 (fixture)
from view_client import ViewClient

# The address dialog's form.
ADDRESS_DIALOG = (401, 276)
QML_VIEW_MODULE = "vorix_view_qml.so"
# Libraries only the QML view uses, and its module.
QUICK_FAMILY = ("libQt6Quick.", "libQt6QuickWidgets.", "libQt6Qml.", "libQt6QmlModels.", "libQt6Network.",
                QML_VIEW_MODULE)
TEST_VIEW_MODULE = "vorix_view_test.so"
# Libraries only the test view uses, and its module.
TEST_FAMILY = ("libprotobuf.", TEST_VIEW_MODULE)
# What only a smart card needs, opened when a card module is first loaded.
CARD_FAMILY = ("libp11-kit.",)


def mapped_files(pid):
    """The paths of the files mapped into the process."""
    with open("/proc/%d/maps" % pid) as maps:
        return {fields[5] for fields in (line.split(None, 5) for line in maps) if len(fields) == 6}


def mapped_of(pid, family):
    return sorted(path.strip() for path in mapped_files(pid) if os.path.basename(path.strip()).startswith(family))


def quick_family(pid):
    return mapped_of(pid, QUICK_FAMILY)


def harness_family(pid):
    return mapped_of(pid, TEST_FAMILY)


def beside_the_program(module):
    """The build tree's module, beside the program."""
    return os.path.join(os.path.dirname(os.path.realpath(program("VORIX_CLIENT"))), module)


class QmlClient(ViewClient):
    """The client with its QML pages, as a user starts it."""

    def __init__(self, *args, **kwargs):
        super().__init__("qml", *args, **kwargs)


def visible_window(xvfb, client, limit=60.0):
    """The first visible window of the client's name."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Halvane Vorix Client$"],
                               env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        if client.process.poll() is not None:
            raise tv.HarnessError("the client ended with status %d; stderr: %s"
                                  % (client.process.returncode, client.stderr_text()[-2000:]))
        time.sleep(0.05)
    raise tv.HarnessError("no window of the client appeared")


def on_x(xvfb):
    return {"QT_QPA_PLATFORM": "xcb", "DISPLAY": xvfb.display}


def test_the_widget_views_first_window_maps_no_qt_quick_protobuf_or_p11_kit(tmp_path, xvfb):
    client = WidgetClient(program("VORIX_CLIENT"), str(tmp_path / "home"), env=on_x(xvfb))
    try:
        client.start()
        dialog_of_size(xvfb, ADDRESS_DIALOG)
        assert quick_family(client.process.pid) == []
        assert harness_family(client.process.pid) == []
        assert mapped_of(client.process.pid, CARD_FAMILY) == []
    finally:
        client.stop()


def test_the_qml_view_comes_up_through_its_module_and_maps_no_protobuf_or_p11_kit(tmp_path, xvfb):
    client = QmlClient(program("VORIX_CLIENT"), str(tmp_path / "home"), env=on_x(xvfb))
    try:
        client.start()
        visible_window(xvfb, client)
        mapped = quick_family(client.process.pid)
        assert beside_the_program(QML_VIEW_MODULE) in mapped, mapped
        assert any(os.path.basename(path).startswith("libQt6Quick.") for path in mapped), mapped
        assert harness_family(client.process.pid) == []
        assert mapped_of(client.process.pid, CARD_FAMILY) == []
    finally:
        client.stop()


def test_the_test_view_comes_up_through_its_module_and_maps_no_qt_quick(start_client, tmp_path):
    client = start_client(str(tmp_path / "no-ca.pem"))
    with client.connect() as connection:
        harness = tv.TestViewHarness(connection)
        harness.start()
        harness.expect_page("ENTER_BROKER_URL")
        assert quick_family(client.process.pid) == []
        mapped = harness_family(client.process.pid)
        assert beside_the_program(TEST_VIEW_MODULE) in mapped, mapped
        assert any(os.path.basename(path).startswith("libprotobuf.") for path in mapped), mapped
        harness.quit()
    assert client.wait() == 0
