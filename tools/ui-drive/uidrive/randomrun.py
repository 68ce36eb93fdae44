"""Arbitrary input from a seed: keys, clicks, double clicks, drags and wheel
turns over the client's frame, bounded in count and time. A crash, a
failure report in the log or a hang fails the run with the seed and the last
events, so that the same seed replays it. A client the input closed in order
(File > Exit, Alt+F4, its close button) is started again."""

import random
import time

KEYS = ["pagedown", "pageup", "home", "end", "up", "down", "left", "right", "tab",
        "enter", "esc", "space", "backspace", "delete", "insert", "F1", "F2", "F3",
        "F5", "F6", "F7", "F8", "F10", "F11", "F12", "a", "z", "q", "1", "minus"]
MODIFIERS = ["", "", "", "ctrl+", "shift+", "alt+", "ctrl+shift+", "alt+shift+"]
CHECK_EVERY = 25


def run_random(runner, database, seed, count, seconds):
    chooser = random.Random(seed)
    runner.start_client(database)
    runner.step_name = f"random input from seed {seed}"
    print(f"step {runner.step_name}: {count} events", flush=True)
    deadline = time.monotonic() + seconds
    restarts = 0
    screen = runner.screen
    for index in range(count):
        if time.monotonic() > deadline:
            runner.fail(f"{index} of {count} events took longer than {seconds:.0f} s")
        if not runner.client.alive():
            code = runner.client.process.returncode
            if code != 0 or "Norvane has shut down." not in runner.session.log_text():
                runner.fail(f"the client ended with exit code {code} after event {index}")
            restarts += 1
            runner.start_client(database)
        window = runner.frame_window()
        if window is None:
            time.sleep(0.2)  # closing; the next round starts it again
            continue
        x, y, width, height = screen.geometry(window)
        kind = chooser.random()
        if kind < 0.55:
            key = chooser.choice(MODIFIERS) + chooser.choice(KEYS)
            screen.key(key, pause=0.02)
        else:
            px = x + chooser.randrange(max(1, width))
            py = y - 10 + chooser.randrange(max(1, height + 10))
            if kind < 0.75:
                screen.click(px, py, button=chooser.choice([1, 1, 1, 3]), pause=0.03)
            elif kind < 0.82:
                screen.click(px, py, pause=0.01)
                screen.click(px, py, pause=0.03)
            elif kind < 0.92:
                screen.drag(px, py, x + chooser.randrange(max(1, width)),
                            y + chooser.randrange(max(1, height)), steps=4, pause=0.03)
            else:
                screen.wheel(px, py, up=chooser.random() < 0.5, clicks=chooser.randint(1, 4))
        if index % CHECK_EVERY == CHECK_EVERY - 1:
            runner.check_alive(client_ends=not runner.client.alive())
    runner.check_alive(client_ends=not runner.client.alive())
    print(f"{count} events, {restarts} restarts after an orderly exit", flush=True)
