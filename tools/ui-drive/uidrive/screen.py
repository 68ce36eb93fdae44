"""Real input and what the screen shows, through the X server itself: keys
and pointer events by the XTEST extension (the server treats them as a
person's), the client's windows by their _NET_WM_PID, a hang probe by the
window manager's ping protocol, and pixels read back from the screen."""

import time

import Xlib.error
from Xlib import X, XK, display as xdisplay, protocol
from Xlib.ext import xtest

# Key names as a person reads them on the keyboard, to X key symbols.
KEY_NAMES = {
    "alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L",
    "esc": "Escape", "escape": "Escape", "enter": "Return", "return": "Return",
    "tab": "Tab", "space": "space", "backspace": "BackSpace", "delete": "Delete",
    "insert": "Insert", "home": "Home", "end": "End", "pageup": "Prior",
    "pagedown": "Next", "up": "Up", "down": "Down", "left": "Left", "right": "Right",
    "minus": "minus", "plus": "plus", "comma": "comma", "period": "period",
}


class Screen:
    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        self.root = self.d.screen().root
        self.width = self.d.screen().width_in_pixels
        self.height = self.d.screen().height_in_pixels
        self.atom = self.d.intern_atom
        self.events = []  # what was sent, newest last: a failing step prints the tail

    def close(self):
        self.d.close()

    # --- input ------------------------------------------------------------

    def _keycode(self, name):
        symbol = XK.string_to_keysym(KEY_NAMES.get(name.lower(), name))
        if symbol == 0 and len(name) == 1:
            symbol = ord(name)
        code = self.d.keysym_to_keycode(symbol)
        if code == 0:
            raise ValueError(f"no key for {name!r}")
        return code

    def key(self, chord, pause=0.05):
        """A chord such as "alt+f", "ctrl+end", "F10" or "pagedown": the
        modifiers pressed in order, the key pressed and released, the
        modifiers released."""
        self.events.append(f"key {chord}")
        parts = chord.split("+") if chord != "+" else ["+"]
        codes = [self._keycode(part) for part in parts]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
            time.sleep(0.01)
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
            time.sleep(0.01)
        time.sleep(pause)

    def type_text(self, text):
        """Types text key by key, Shift held for capitals and the shifted
        signs a path holds."""
        shifted = {"_": "minus", ":": "semicolon", "~": "grave"}
        named = {"/": "slash", ".": "period", "-": "minus", " ": "space", ",": "comma",
                 ";": "semicolon", "=": "equal", "\\": "backslash"}
        for c in text:
            if c in shifted:
                self.key("shift+" + shifted[c], pause=0.01)
            elif c.isupper():
                self.key("shift+" + c.lower(), pause=0.01)
            else:
                self.key(named.get(c, c), pause=0.01)

    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y))
        self.d.sync()

    def click(self, x, y, button=1, pause=0.1):
        self.events.append(f"click {button} at {int(x)},{int(y)}")
        self.move(x, y)
        time.sleep(0.03)
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        time.sleep(0.03)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()
        time.sleep(pause)

    def drag(self, x0, y0, x1, y1, button=1, steps=8, pause=0.1, holding=()):
        """A drag with the button; the keys named in holding ("ctrl") are
        held down from before the press until after the release."""
        held = "".join(f"{name}+" for name in holding)
        self.events.append(f"drag {held}{button} {int(x0)},{int(y0)} -> {int(x1)},{int(y1)}")
        codes = [self._keycode(name) for name in holding]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
            time.sleep(0.05)
        self.move(x0, y0)
        time.sleep(0.03)
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        for step in range(1, steps + 1):
            time.sleep(0.02)
            self.move(x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps)
        time.sleep(0.03)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()
        for code in reversed(codes):
            time.sleep(0.05)
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
        time.sleep(pause)

    def drag_cancelled(self, x0, y0, x1, y1, button=1, steps=8, pause=0.1):
        """A drag with the button that Escape cancels at its end, before
        the button is released."""
        self.events.append(f"drag {button} {int(x0)},{int(y0)} -> {int(x1)},{int(y1)} esc")
        self.move(x0, y0)
        time.sleep(0.03)
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        for step in range(1, steps + 1):
            time.sleep(0.02)
            self.move(x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps)
        time.sleep(0.1)
        code = self._keycode("Escape")
        xtest.fake_input(self.d, X.KeyPress, code)
        self.d.sync()
        time.sleep(0.03)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()
        time.sleep(0.1)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()
        time.sleep(pause)

    def wheel(self, x, y, up, clicks=1):
        self.events.append(f"wheel {'up' if up else 'down'} x{clicks} at {int(x)},{int(y)}")
        self.move(x, y)
        for _ in range(clicks):
            button = 4 if up else 5
            xtest.fake_input(self.d, X.ButtonPress, button)
            xtest.fake_input(self.d, X.ButtonRelease, button)
            self.d.sync()
            time.sleep(0.02)

    # --- windows ------------------------------------------------------------

    def _pid_of(self, window):
        try:
            value = window.get_full_property(self.atom("_NET_WM_PID"), X.AnyPropertyType)
        except Exception:
            return None
        return value.value[0] if value is not None and len(value.value) else None

    def top_windows(self, pid):
        """The managed top-level windows of pid (the window manager's list)."""
        listed = self.root.get_full_property(self.atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        windows = []
        for wid in (listed.value if listed is not None else []):
            window = self.d.create_resource_object("window", wid)
            if self._pid_of(window) == pid:
                windows.append(window)
        return windows

    def popups(self, pid):
        """The mapped override-redirect windows of pid: open menus, tooltips."""
        found = []
        for window in self.root.query_tree().children:
            try:
                attributes = window.get_attributes()
            except Exception:
                continue
            if (attributes.override_redirect and attributes.map_state == X.IsViewable
                    and self._pid_of(window) == pid):
                found.append(window)
        return found

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen; all 0 for a
        window that has gone meanwhile."""
        try:
            g = window.get_geometry()
            origin = window.translate_coords(self.root, 0, 0)
        except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
            return (0, 0, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame around
        a window (_NET_FRAME_EXTENTS); zeros when it has none."""
        try:
            extents = window.get_full_property(self.atom("_NET_FRAME_EXTENTS"), 0)
        except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
            return (0, 0, 0, 0)
        if extents is None or len(extents.value) != 4:
            return (0, 0, 0, 0)
        return tuple(extents.value)

    def focused(self):
        """The window that has the keyboard focus (the X input focus)."""
        return self.d.get_input_focus().focus

    def title(self, window):
        """The window's title; "" for a window that has gone meanwhile (a
        dialog closing between the window manager's list and this look)."""
        try:
            value = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if value is not None:
                return value.value.decode("utf-8", "replace")
            return window.get_wm_name() or ""
        except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
            return ""

    def ping(self, window, timeout=10.0):
        """True when the program owning window answers the window manager's
        ping within timeout: its event loop is running."""
        stamp = int(time.time() * 1000) & 0x7FFFFFFF
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        event = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("_NET_WM_PING"), stamp, window.id, 0, 0]))
        window.send_event(event, event_mask=0)
        self.d.sync()
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                while self.d.pending_events():
                    reply = self.d.next_event()
                    if (reply.type == X.ClientMessage and reply.window.id == self.root.id
                            and reply.data[1][0] == self.atom("_NET_WM_PING")
                            and reply.data[1][1] == stamp):
                        return True
                time.sleep(0.02)
            return False
        finally:
            self.root.change_attributes(event_mask=0)

    # --- pixels ---------------------------------------------------------------

    def grab(self, x, y, width, height):
        """The pixels of a screen rectangle as bytes (4 a pixel, B G R x),
        clipped to the screen."""
        x, y = max(0, int(x)), max(0, int(y))
        width = max(1, min(int(width), self.width - x))
        height = max(1, min(int(height), self.height - y))
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        return Grab(width, height, bytes(image.data))


class Grab:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        offset = (y * self.width + x) * 4
        b, g, r = self.data[offset], self.data[offset + 1], self.data[offset + 2]
        return (r, g, b)

    def differing(self, other):
        """How many pixels differ from other's (same size, else all)."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        count = 0
        mine, theirs = memoryview(self.data), memoryview(other.data)
        for offset in range(0, len(self.data), 4):
            if mine[offset:offset + 3] != theirs[offset:offset + 3]:
                count += 1
        return count

    def crop(self, x, y, width, height):
        """The pixels of a rectangle of this grab (inside it)."""
        stride = self.width * 4
        rows = [self.data[(y + j) * stride + x * 4:(y + j) * stride + (x + width) * 4]
                for j in range(height)]
        return Grab(width, height, b"".join(rows))

    def find(self, piece):
        """The top left (x, y) of the first place where piece's pixels stand
        in this grab, row by row; None when they stand nowhere."""
        def rgb(data):
            packed = bytearray(data)
            del packed[3::4]
            return bytes(packed)
        mine, theirs = rgb(self.data), rgb(piece.data)
        stride, width = self.width * 3, piece.width * 3
        first = theirs[:width]
        for y in range(self.height - piece.height + 1):
            line = mine[y * stride:(y + 1) * stride]
            at = line.find(first)
            while at >= 0:
                if at % 3 == 0 and all(
                        mine[(y + j) * stride + at:(y + j) * stride + at + width]
                        == theirs[j * width:(j + 1) * width] for j in range(1, piece.height)):
                    return (at // 3, y)
                at = line.find(first, at + 1)
        return None

    def colours(self):
        """The number of distinct colours: a blank area has one or two."""
        seen = set()
        for offset in range(0, len(self.data), 4):
            seen.add(self.data[offset:offset + 3])
            if len(seen) > 64:
                break
        return len(seen)
