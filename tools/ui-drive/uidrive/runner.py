"""Steps and their checks: after every step the client must live, answer
the window manager's ping and have no failure in its trace log; a step that
fails names itself, the last events sent and the log's report."""

import os
import time

from .screen import Screen
from .session import Client, DriveError


def wait_until(predicate, timeout=15.0, interval=0.05, alive=None):
    """predicate's first true value within timeout, else its last; gives up
    at once when alive() turns false."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline or (alive is not None and not alive()):
            return value
        time.sleep(interval)


class Runner:
    def __init__(self, session, shots=None):
        self.session = session
        self.screen = Screen(session.display)
        self.client = None
        self.shots = shots
        self.step_name = None
        self.steps_passed = 0

    def close(self):
        self.screen.close()

    # --- the client -----------------------------------------------------------

    def start_client(self, *databases, extra_env=None, keep_workspace=False):
        self.client = Client(self.session, list(databases), extra_env, keep_workspace)
        self.answer_shortcut_offer()
        if not self.client.wait_for_log("baseset of", timeout=60):
            self.fail("the record window did not report its baseset")
        if wait_until(lambda: self.frame_window(), timeout=20) is None:
            self.fail("the frame window did not appear")
        # Input goes to the frame once the window manager has focused it.
        time.sleep(0.3)

    def shortcut_offer(self):
        for window in self.screen.top_windows(self.client.pid):
            if self.screen.title(window) == "Norvane Shortcuts":
                return window
        return None

    def answer_shortcut_offer(self):
        """The first start in a fresh home asks for the launchers (both boxes
        ticked): Enter makes them in the applications menu and on the
        desktop, and later starts ask no more."""
        wait_until(lambda: self.shortcut_offer() is not None
                   or "baseset of" in self.session.log_text(),
                   timeout=60, alive=self.client.alive)
        if self.shortcut_offer() is None:
            return
        self.step_name = "the first start offers the launchers"
        time.sleep(0.3)
        self.shot("shortcut-offer")
        self.screen.key("enter")
        if not wait_until(lambda: self.shortcut_offer() is None, timeout=10,
                          alive=self.client.alive):
            self.fail("the shortcut question stayed open after Enter")
        home = self.session.env["HOME"]
        for launcher in (f"{home}/.local/share/applications/Norvane 3.0.desktop",
                         f"{home}/Desktop/Norvane 3.0.desktop"):
            if not wait_until(lambda: os.path.exists(launcher), timeout=5):
                self.fail(f"OK made no launcher {launcher}")

    def frame_window(self):
        """The largest of the client's windows titled Norvane: the frame, not a
        message box that has the program's name as its caption."""
        best, area = None, -1
        for window in self.screen.top_windows(self.client.pid):
            if self.screen.title(window).startswith("Norvane"):
                width, height = self.screen.geometry(window)[2:]
                if width * height > area:
                    best, area = window, width * height
        return best

    def frame(self):
        window = self.frame_window()
        if window is None:
            self.fail("the frame window is gone")
        return window

    def frame_geometry(self):
        return self.screen.geometry(self.frame())

    def popups(self):
        return self.screen.popups(self.client.pid)

    # --- steps ----------------------------------------------------------------

    def step(self, name, action, client_ends=False):
        self.step_name = name
        print(f"step {name}", flush=True)
        try:
            action()
        except DriveError:
            raise
        except Exception as error:  # a check's own fault still names the step
            self.fail(f"{type(error).__name__}: {error}")
        self.check_alive(client_ends)
        self.steps_passed += 1

    def check_alive(self, client_ends=False):
        report = self.session.failure_in_log()
        if report is not None:
            self.fail("the trace log holds a failure report", report)
        if client_ends:
            return
        if not self.client.alive():
            self.fail(f"the client ended with exit code {self.client.process.returncode}")
        window = self.frame_window()
        if window is not None and not self.screen.ping(window, timeout=10):
            self.fail("the client does not answer the window manager's ping: it hangs")

    def fail(self, why, report=None):
        if self.client is not None and not self.client.alive() and "exit code" not in why:
            why += f" (the client ended with exit code {self.client.process.returncode})"
        lines = [f"step '{self.step_name}' failed: {why}"]
        if self.screen.events:
            lines.append("last events: " + "; ".join(self.screen.events[-12:]))
        if report is None:
            report = self.session.failure_in_log()
        if report:
            lines.append("trace log report:\n" + report)
        if self.shots:
            try:
                lines.append("screen: " + self.shot(f"failed-{self.step_name}"))
            except Exception:
                pass
        raise DriveError("\n".join(lines))

    def expect(self, condition, why):
        if not condition:
            self.fail(why)

    def shot(self, name):
        if not self.shots:
            return None
        os.makedirs(self.shots, exist_ok=True)
        return self.session.screenshot(os.path.join(self.shots, f"{name}.png"))
