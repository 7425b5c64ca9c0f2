"""The client with a view a user sees (the widget dialogs or the QML pages),
started as a user starts it: no test view, so the user's own keys and a
screen reader's actions answer its pages."""

import os
import subprocess

import testview_harness as tv


class ViewClient(tv.ClientProcess):
    def __init__(self, view, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.view = view

    def start(self, timeout=60.0):
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700, exist_ok=True)
        self.stdout_path = os.path.join(self.home, "client.stdout")
        self.stderr_path = os.path.join(self.home, "client.stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([self.program, "--ui-type", self.view] + self.args,
                                            env=self.environment(), stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        return self
