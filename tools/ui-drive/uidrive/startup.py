"""The client's start-up to its first record shown: norvane3 started on the
package records again and again, its screen read back from the moment it
is started until the first record window has settled."""

import hashlib
import os
import statistics
import time

from .session import Client

# How long the record area must stay as it is for the start to count as
# over, and how long a start may take at most.
SETTLED = 1.0
LONGEST = 60.0


def record_area(runner, frame):
    """The top of the first record window, below the menu bar and toolbar."""
    x, y, width, height = runner.screen.geometry(frame)
    return x + 4, y + height // 5, width // 2, height // 3


def time_one_start(runner, database):
    """Seconds from the client's start to the first look at the record area
    that shows what it shows once it has settled."""
    started = time.monotonic()
    runner.client = Client(runner.session, [database], processors=client_processors())
    looks = []  # (seconds since the start, digest of the area's pixels)
    while time.monotonic() - started < LONGEST:
        if not runner.client.alive():
            runner.fail("the client ended while it started")
        frame = runner.frame_window()
        if frame is not None:
            try:
                grab = runner.screen.grab(*record_area(runner, frame))
            except Exception:  # the window went or moved between the two looks
                grab = None
            if grab is not None:
                looks.append((time.monotonic() - started, hashlib.sha1(grab.data).digest()))
        shown = "baseset of" in runner.session.log_text()
        if shown and looks and looks[-1][0] - first_of_last(looks) >= SETTLED:
            return first_of_last(looks)
        time.sleep(0.002)
    runner.fail("the record area did not settle")
    return None


def client_processors():
    """The processors the client (and the engine it starts, which inherits
    them) is held to, from UI_DRIVE_CLIENT_PROCESSORS (a taskset -c list):
    the virtual X server, its window manager and this driver's screen looks
    then run beside them instead of taking their time."""
    return os.environ.get("UI_DRIVE_CLIENT_PROCESSORS") or None


def first_of_last(looks):
    """When the area first showed what it shows now, unchanged since."""
    last = looks[-1][1]
    at = looks[-1][0]
    for seconds, digest in reversed(looks):
        if digest != last:
            break
        at = seconds
    return at


def run_startup(runner, road, database, runs):
    """A first start that answers the launcher question and warms the
    files, then `runs` timed starts, each closed by the frame's close
    button; prints each and their median."""
    runner.start_client(database)
    runner.step("the first start closed", road.close_frame, client_ends=True)
    times = []
    for run in range(runs):
        seconds = time_one_start(runner, database)
        times.append(seconds)
        print(f"start {run + 1}: first record shown after {seconds * 1000:.0f} ms", flush=True)
        time.sleep(0.3)  # input goes to the frame once the window manager focused it
        runner.step(f"start {run + 1} closed", road.close_frame, client_ends=True)
    median = statistics.median(times)
    print(f"start-up to first record: median {median * 1000:.0f} ms of {runs} against 250 ms: "
          f"ratio {median / 0.25:.2f}")
    return median
