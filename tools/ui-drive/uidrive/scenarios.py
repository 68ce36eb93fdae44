"""The scenario suite: the road a person walks through the client, a step at
a time, each checked on the screen, in the process and in the trace log."""

import os
import re
import subprocess
import time

from . import cups as private_cups
from .runner import wait_until

CARDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/sample-cards.csv")

# Below the frame's client top, the menu bar; above its bottom, the status
# band. The record area lies between.
STATUS_MARGIN = 40


class Road:
    """The client on one database, and what the steps learn of its layout."""

    def __init__(self, runner):
        self.r = runner
        self.s = runner.screen
        self.bar_height = None  # learnt from the first menu opened
        self.file_entry = None  # (x, y) of the bar's File entry
        self.area_bottom = None  # of the record windows' area, learnt when one is restored
        self.area_top = None  # below the toolbar, learnt from the toolbar
        self.toolbar_groups = None  # [(left, right)] of each run of buttons, in screen x
        self.cups = None  # the private print server, when this machine runs one
        self.edit_toolbar = None  # (rectangle, grab) of browse mode's toolbar, before Ctrl+E

    def until(self, predicate, timeout=15.0):
        return wait_until(predicate, timeout=timeout, alive=self.r.client.alive)

    # --- what the screen shows ------------------------------------------------

    def record_area(self):
        x, y, width, height = self.r.frame_geometry()
        top = self.area_top - y if self.area_top else self.bar_height or 24
        return (x, y + top, width - 20, height - top - STATUS_MARGIN)

    def grab_records(self):
        return self.s.grab(*self.record_area())

    def settled(self, timeout=5.0, grab=None):
        """The record area (or what grab takes) once two grabs a moment
        apart agree."""
        grab = grab or self.grab_records
        last = grab()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.15)
            now = grab()
            if now.differing(last) == 0:
                return now
            last = now
        return last

    def title_y(self):
        """A point's height on a restored record window's title bar."""
        y = self.r.frame_geometry()[1]
        return (self.area_top or y + self.bar_height) + 10

    def wait_popups(self, count, why, timeout=15.0):
        found = self.until(lambda: len(self.r.popups()) == count, timeout=timeout)
        self.r.expect(found, f"{why}: {len(self.r.popups())} menus open, {count} wanted")
        return self.r.popups()

    def close_menus(self):
        """Escape until no menu is open and the bar has let go of the keys."""
        for _ in range(3):
            if not self.r.popups():
                break
            self.s.key("esc", pause=0.15)
        self.wait_popups(0, "Escape did not close the menu")
        self.s.key("esc", pause=0.1)  # leaves the bar's keyboard mode, if it is in it

    # --- steps ---------------------------------------------------------------

    def opened(self):
        x, y, width, height = self.r.frame_geometry()
        extents = self.r.frame().get_full_property(self.s.atom("_NET_FRAME_EXTENTS"), 0)
        top = extents.value[2] if extents is not None and len(extents.value) == 4 else 0
        self.r.expect(top > 0, "the window manager gave the frame no title bar")
        self.r.expect(y >= top, f"the frame's title bar is off the screen (client top {y})")
        # The records come from the engine after the baseset: on a busy
        # machine they may be drawn a while after the frame shows.
        self.r.expect(self.until(lambda: self.grab_records().colours() > 2),
                      "the record window shows nothing")
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.r.expect(f"baseset of {count} records" in self.r.session.log_text(),
                      f"the record window does not hold the {count} records saved")
        self.r.shot("opened")

    def launchers_made(self):
        """The first start's question was answered with OK: both launchers
        start this client, and the desktop knows its databases' type."""
        home = self.r.session.env["HOME"]
        for launcher in (f"{home}/.local/share/applications/Norvane 3.0.desktop",
                         f"{home}/Desktop/Norvane 3.0.desktop"):
            self.r.expect(os.path.exists(launcher), f"no launcher {launcher}")
            with open(launcher, encoding="utf-8") as entry:
                text = entry.read()
            self.r.expect(f"Exec={self.r.session.client_program}\n" in text,
                          f"{launcher} does not start the client:\n{text}")
        types = f"{home}/.local/share/mime/globs2"
        self.r.expect(os.path.exists(types) and "*.fil" in open(types, encoding="utf-8").read(),
                      "the desktop's MIME database does not know the database type")

    def status_band(self):
        x, y, width, height = self.r.frame_geometry()
        return self.s.grab(x, y + height - STATUS_MARGIN, width, STATUS_MARGIN)

    def status_line(self):
        """The status line shows where the record window stands: "Record 1"
        and "of N" (the browse tool writes what it shows to the trace log),
        and follows Ctrl+End and Ctrl+Home."""
        count = self.r.session.loaded.get(self.r.client.databases[0])

        def last_shown():
            lines = [line for line in self.r.session.log_text().splitlines()
                     if "Browse tool: " in line]
            return lines[-1].split("Browse tool: ", 1)[1] if lines else None

        def shows(position):
            first = f"Record {position}" if position <= 9999 else f"{position}"
            return self.until(lambda: last_shown() == f"{first} of {count}")

        self.r.expect(shows(1), f"the status line does not read Record 1 of {count}")
        self.r.expect(self.status_band().colours() > 2, "the status line shows nothing")
        self.r.shot("status-browse")
        self.s.key("ctrl+end")
        self.r.expect(shows(count), f"after Ctrl+End the status line does not read {count} of {count}")
        self.s.key("ctrl+home")

        def moves():
            # Whether the window took the key at all, for the report.
            lines = [line for line in self.r.session.log_text().splitlines()
                     if "New browse position" in line]
            return "; ".join(lines[-2:])
        self.r.expect(shows(1), "after Ctrl+Home the status line does not read Record 1 again "
                      f"(last moves: {moves()}; shown: {last_shown()})")

    def open_menu_by_alt_letter(self):
        self.s.key("alt+f")
        popups = self.wait_popups(1, "Alt+F opened no menu")
        x, y, width, height = self.r.frame_geometry()
        px, py, pw, ph = self.s.geometry(popups[0])
        self.r.expect(y < py < y + 60, f"the File menu opened at {px},{py}, not under the bar")
        self.bar_height = py - y
        self.file_entry = (px + 12, y + self.bar_height // 2)
        self.r.shot("menu-file")
        self.close_menus()

    def open_menu_by_alt(self):
        self.s.key("alt")
        popups = self.wait_popups(1, "Alt pressed and released opened no menu")
        self.r.expect(self.s.geometry(popups[0])[0] < self.file_entry[0],
                      "Alt opened a menu that is not the bar's first")
        self.close_menus()

    def open_menu_by_f10(self):
        self.s.key("F10")
        self.wait_popups(1, "F10 opened no menu")
        self.close_menus()

    def open_menu_by_click(self):
        self.s.click(*self.file_entry)
        self.wait_popups(1, "a click on File opened no menu")
        self.s.click(*self.file_entry)
        self.wait_popups(0, "a second click on File did not close its menu")
        self.s.click(*self.file_entry)
        self.wait_popups(1, "a click on File opened no menu")
        self.close_menus()

    def walk_menus(self):
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        for key in ("down", "down", "up", "right", "left", "down"):
            self.s.key(key)
        self.r.expect(len(self.r.popups()) >= 1, "walking the menu closed it")
        self.close_menus()

    def dialogs(self):
        """The client's windows besides the frame; the recorder's tool
        window, which stands beside the frame while a macro is recorded,
        is none of them."""
        frame = self.r.frame_window()
        return [w for w in self.s.top_windows(self.r.client.pid)
                if w != frame and self.s.title(w) != "Recording..."]

    def search_menu(self):
        """A record window's bar has the Search menu; its Browse submenu
        opens by its letter and Go to Record by its own, which brings up the
        Go to Record dialog; Escape closes it."""
        self.s.key("alt+s")
        popups = self.wait_popups(1, "Alt+S opened no menu")
        self.r.expect(self.s.geometry(popups[0])[0] > self.file_entry[0],
                      "Alt+S opened the bar's first menu, not Search")
        self.r.shot("menu-search")
        self.s.key("w")
        self.wait_popups(2, "W in the Search menu did not open its Browse submenu")
        self.r.shot("menu-search-browse")
        self.s.key("g")
        self.wait_popups(0, "G in the Browse submenu left the menus open")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Go to Record opened no dialog")
        self.r.shot("go-to-record")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Go to Record dialog")

    def menu_help_line(self):
        """While a menu is open, the band at the frame's foot says what the
        highlighted entry does; it goes when the menu closes."""
        x, y, width, height = self.r.frame_geometry()
        band = (x + 4, y + height - STATUS_MARGIN + 8, width // 2, STATUS_MARGIN - 12)
        before = self.s.grab(*band)
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("down")
        shown = self.until(lambda: self.s.grab(*band).differing(before) > 40, timeout=5.0)
        self.r.shot("menu-help-line")
        self.r.expect(shown, "the band showed no help text while the Search menu was open")
        self.s.key("esc")
        self.s.key("esc")
        self.wait_popups(0, "Escape left the Search menu open")
        self.r.expect(self.until(lambda: self.s.grab(*band).differing(before) < 40, timeout=5.0),
                      "the help line stayed after the menu closed")

    def menu_reason(self):
        """The mouse on a greyed entry of the open Search menu: the band
        says in dark red why it cannot be used, and a moment later the help
        window beside the menu explains."""
        x, y, width, height = self.r.frame_geometry()
        band = (x + 4, y + height - STATUS_MARGIN + 8, width - 8, STATUS_MARGIN - 12)

        def reason_shown():
            grab = self.s.grab(*band)
            return any(grab.pixel(i, j) == (128, 0, 0)
                       for j in range(0, grab.height, 2) for i in range(0, grab.width, 2))

        self.s.key("alt+s")
        popups = self.wait_popups(1, "Alt+S opened no menu")
        px, py, pw, ph = self.s.geometry(popups[0])
        found = False
        for at in range(py + 4, py + ph - 4, 5):
            self.s.move(px + pw // 3, at)
            time.sleep(0.08)
            if reason_shown():
                found = True
                break
        self.r.expect(found, "no greyed entry of the Search menu showed its reason on the band")
        time.sleep(1.6)
        self.r.shot("menu-reason")
        self.s.key("esc")
        self.wait_popups(0, "Escape left the Search menu open")
        self.r.expect(self.until(lambda: not reason_shown(), timeout=5.0),
                      "the reason stayed on the band after the menu closed")

    def go_to_record_by_key(self):
        """The record window's keyboard map is the frame's: Ctrl+G, Go to
        Record's shortcut in the Browse menu, brings up its dialog, which
        stands on the status bar: under its frame's bottom edge the status
        bar shows as it did before."""
        before = self.status_band()
        self.s.key("ctrl+g")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+G opened no Go to Record dialog")
        time.sleep(0.3)
        self.r.shot("go-to-record-by-key")
        dialog = self.dialogs()[0]
        _, y, _, height = self.s.geometry(dialog)
        bottom = self.s.frame_extents(dialog)[3]
        _, fy, _, fheight = self.r.frame_geometry()
        band_top = fy + fheight - STATUS_MARGIN
        edge = y + height + bottom  # the dialog frame's bottom edge
        self.r.expect(band_top < edge, f"the dialog ends at y {edge}, above the status band")
        # The level pane at the bar's left, under the dialog's left part,
        # reads as before (the browse tool's arrows grey while the dialog
        # is up).
        rows = fy + fheight - edge
        self.r.expect(rows >= 16, f"the dialog's frame ends {rows} pixels above the frame's"
                      " bottom, over the status bar")
        now = self.status_band().crop(0, STATUS_MARGIN - rows, 100, rows)
        self.r.expect(now.differing(before.crop(0, STATUS_MARGIN - rows, 100, rows)) == 0,
                      f"the dialog covers the status bar below y {edge}")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Go to Record dialog")

    def fixed_dialog_size(self):
        """A dialog without a sizing border keeps its size: the window
        manager's Alt+right-drag, which resizes any resizable window, leaves
        Go to Record as it was, and the manager offers neither resizing nor
        maximising it."""
        self.s.key("ctrl+g")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+G opened no Go to Record dialog")
        dialog = self.dialogs()[0]
        time.sleep(0.3)
        x, y, width, height = self.s.geometry(dialog)
        self.s.drag(x + width - 20, y + height - 20, x + width + 60, y + height + 40,
                    button=3, holding=("alt",), pause=0.5)
        after = self.s.geometry(dialog)
        self.r.expect(after[2:] == (width, height),
                      f"the dialog was resized from {width}x{height} to {after[2]}x{after[3]}")
        allowed = dialog.get_full_property(self.s.atom("_NET_WM_ALLOWED_ACTIONS"), 0)
        names = {self.s.d.get_atom_name(a) for a in (allowed.value if allowed else [])}
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                       "_NET_WM_ACTION_MAXIMIZE_VERT"):
            self.r.expect(action not in names, f"the window manager offers {action}")
        self.r.shot("go-to-record-fixed")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Go to Record dialog")

    def browse_tool_text(self):
        lines = [line for line in self.r.session.log_text().splitlines()
                 if "Browse tool: " in line]
        return lines[-1].split("Browse tool: ", 1)[1] if lines else None

    def search_dialog(self):
        """Search > Select... opens the Search dialog on its index page, where
        a word can be typed; Escape closes it and leaves the records shown."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Select... opened no Search dialog")
        time.sleep(0.5)
        for letter in "games":
            self.s.key(letter)
        self.r.shot("search-index-page")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Search dialog")
        self.r.expect(self.browse_tool_text() == f"Record 1 of {count}",
                      f"the cancelled search changed the selection: {self.browse_tool_text()}")

    def select_word(self, word):
        """Search > Select... with the word typed on the index page and Enter."""
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Select... opened no Search dialog")
        time.sleep(0.5)
        for letter in word:
            self.s.key(letter)
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the Search dialog")

    def search_select(self):
        """Search > Select... with a word on the index page and Enter makes a
        new selection of the records that hold it: the status line counts
        fewer records."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        word = "games" if count > 100 else "austen"
        self.select_word(word)

        def selected():
            shown = self.browse_tool_text()
            return shown is not None and shown.startswith("Record 1 of ") and \
                shown != f"Record 1 of {count}"
        self.r.expect(self.until(selected),
                      f"the search for {word} did not change the selection: "
                      f"{self.browse_tool_text()}")
        self.settled()
        self.r.shot("search-selected")

    def undo_one_level(self):
        """Search > Undo One Level by its letters."""
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("u")
        self.wait_popups(0, "Undo One Level left the Search menu open")

    def undo_level_from_menu(self):
        """Search > Undo One Level after a search: the window shows all its
        records again; the search is made once more for the steps after."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.r.expect(self.browse_tool_text() != f"Record 1 of {count}",
                      "no search to undo: the window shows all its records")
        self.undo_one_level()
        self.r.expect(self.until(lambda: self.browse_tool_text() == f"Record 1 of {count}"),
                      f"Undo One Level did not bring back all records: {self.browse_tool_text()}")
        self.settled()
        self.r.shot("undo-one-level")
        self.search_select()

    def keys_typed_ahead_of_a_search(self):
        """Search > Select... with the word and Enter, and at once Page Down
        four times: the keys wait while the search runs, and once they are
        taken the page is painted whole, as the same page reached by Page
        Down pressed slowly from the first record shows it. Ctrl+Home
        brings the first record of the selection back for the steps
        after."""
        self.undo_one_level()
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.r.expect(self.until(lambda: self.browse_tool_text() == f"Record 1 of {count}"),
                      f"Undo One Level did not bring back all records: {self.browse_tool_text()}")
        self.settled()
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Select... opened no Search dialog")
        time.sleep(0.5)
        for letter in "games":
            self.s.key(letter)
        self.s.key("enter", pause=0)
        for _ in range(4):
            self.s.key("pagedown", pause=0)
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the Search dialog")
        def browsed():
            shown = self.browse_tool_text() or ""
            return not shown.endswith(f" of {count}") and not shown.startswith("Record 1 of")
        moved = self.until(browsed)
        self.r.expect(moved, f"the keys typed ahead did not browse the new selection:"
                      f" {self.browse_tool_text()}")
        time.sleep(1.0)
        ahead = self.settled()
        position = self.browse_tool_text()
        self.r.shot("typed-ahead-of-search")
        self.s.key("ctrl+home")
        self.r.expect(self.until(lambda: (self.browse_tool_text() or "").startswith("Record 1 of")),
                      f"Ctrl+Home did not go back to the first record: {self.browse_tool_text()}")
        self.settled()
        while self.browse_tool_text() != position:
            before = self.browse_tool_text()
            self.s.key("pagedown")
            self.r.expect(self.until(lambda: self.browse_tool_text() != before),
                          f"Page Down did not move on from {before} towards {position}")
            self.settled()
        slow = self.settled()
        self.r.expect(slow.differing(ahead) == 0,
                      f"the page typed ahead to ({position}) differs from the same page reached"
                      f" slowly in {slow.differing(ahead)} pixels: not every card was painted")
        self.s.key("ctrl+home")
        self.r.expect(self.until(lambda: (self.browse_tool_text() or "").startswith("Record 1 of")),
                      f"Ctrl+Home did not go back to the first record: {self.browse_tool_text()}")
        self.settled()

    def recording_windows(self):
        return [w for w in self.s.top_windows(self.r.client.pid)
                if self.s.title(w) == "Recording..."]

    def record_a_search(self):
        """Tools > Record Macro... starts the macro recorder: the Recording...
        window stands inside the screen beside the frame, collapsed to its
        buttons; a search made meanwhile is recorded, the Tools menu holds
        the Recording submenu in Record Macro's place, View opens the window
        out on the recorded script and its Cancel stops the recorder and
        hides the window. Undo One Level then gives the selection back."""
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("r")
        self.r.expect(self.until(lambda: len(self.recording_windows()) == 1),
                      "Record Macro... showed no Recording... window")
        time.sleep(0.5)
        window = self.recording_windows()[0]
        x, y, width, height = self.s.geometry(window)
        fx, fy, fwidth, fheight = self.r.frame_geometry()
        screen_width = self.s.root.get_geometry().width
        screen_height = self.s.root.get_geometry().height
        # The client places its windows by their outer corner and their
        # inner size, so the window manager's border may reach past the
        # screen's edge by its own width: that much is allowed.
        extents = window.get_full_property(self.s.atom("_NET_FRAME_EXTENTS"), 0)
        border = max(extents.value) if extents is not None and len(extents.value) == 4 else 0
        self.r.expect(-border <= x and -border <= y and x + width <= screen_width + border and
                      y + height <= screen_height + border,
                      f"the Recording... window is off the screen: {x},{y} {width}x{height}")
        self.r.expect(not (x > fx + fwidth or y > fy + fheight or x + width < fx or
                           y + height < fy),
                      f"the Recording... window at {x},{y} {width}x{height} does not touch the"
                      f" frame at {fx},{fy} {fwidth}x{fheight}")
        self.r.shot("recording-window")
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.select_word("games" if count > 100 else "austen")
        self.r.expect(self.until(lambda: self.browse_tool_text() != f"Record 1 of {count}"),
                      "the recorded search changed no selection")
        self.settled()

        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu while recording")
        self.s.key("r")
        self.wait_popups(2, "R in the Tools menu opened no Recording submenu while recording")
        self.r.shot("tools-menu-recording")
        self.close_menus()

        # The buttons' row is the collapsed window's height, the dialog's 22
        # units from the top; View is the second of five.
        units = width / 252.0
        row = (height - 3) / 22.0
        self.s.click(x + int(74 * units), y + int(11 * row))
        self.r.expect(self.until(lambda: self.s.geometry(window)[3] > height + 20),
                      "View did not open the Recording... window out")
        time.sleep(0.5)
        self.r.shot("recording-window-script")
        x, y, width, height = self.s.geometry(window)
        self.s.click(x + int(225 * units), y + int(11 * row))
        self.r.expect(self.until(lambda: not self.recording_windows()),
                      "Cancel did not hide the Recording... window")
        self.settled()
        self.undo_one_level()
        self.settled()

    def relational_between_windows(self):
        """Window > New Window, then Search > Relational > Select... in it:
        the Relational Select dialog offers the first window as the source
        of its search text; Enter runs the search, which selects the records
        that hold the words of the first window's current record; Ctrl+F4
        closes the copy and a double click maximises the first window again."""
        self.s.key("alt+w")
        self.wait_popups(1, "Alt+W opened no menu")
        self.s.key("n")
        self.wait_popups(0, "New Window did not close the Window menu")
        time.sleep(1.0)
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("r")
        self.wait_popups(2, "R in the Search menu did not open its Relational submenu")
        self.s.key("s")
        self.r.expect(self.until(lambda: any(self.s.title(w).startswith("Relational")
                                             for w in self.dialogs())),
                      "Relational > Select... opened no Relational dialog")
        time.sleep(0.5)
        # An empty search text then matches nothing.
        self.s.key("alt+p")
        time.sleep(0.3)
        self.r.shot("relational-select")
        before = self.browse_tool_text()
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs(), timeout=5.0),
                      "Enter did not run the relational search")
        # The words of the first window's record select fewer records.
        self.r.expect(self.until(lambda: self.browse_tool_text() not in (None, before)),
                      f"the relational search did not change the selection: {before}")
        self.settled()
        self.r.shot("relational-after")
        self.s.key("ctrl+F4", pause=0.3)
        time.sleep(0.5)
        # The first window maximised again, as the steps after expect.
        x = self.r.frame_geometry()[0]
        self.double_click(x + 60, self.title_y())
        time.sleep(0.5)
        self.settled()

    def sequence_dialog(self):
        """The toolbar's Sequence button on a selection without a sequence
        opens the Sequence dialog; Field chosen and Enter sorts by the
        first field; the button again switches sequencing off."""
        tag_left, tag_right = self.toolbar_groups[2]
        width = tag_right - tag_left + 1
        left = self.toolbar_groups[4][0]
        top = self.r.frame_geometry()[1] + self.bar_height
        button = (left + width + width // 2, top + (self.area_top - top) // 2)
        self.s.click(*button)
        self.r.expect(self.until(lambda: any(self.s.title(w) == "Sequence"
                                             for w in self.dialogs())),
                      "the Sequence button opened no Sequence dialog")
        time.sleep(0.5)
        # The click on the toolbar leaves the frame active: a click on the
        # dialog's empty foot makes it the window the keys go to.
        dialog = [w for w in self.dialogs() if self.s.title(w) == "Sequence"][0]
        x, y, width, height = self.s.geometry(dialog)
        self.s.click(x + 30, y + height - 12)
        time.sleep(0.3)
        self.s.key("alt+f")
        time.sleep(0.3)
        self.r.shot("sequence-dialog")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the Sequence dialog")
        self.settled()
        self.r.shot("sequence-sorted")
        self.s.click(*button)
        time.sleep(1.0)
        self.r.expect(not self.dialogs(), "the Sequence button on a sorted selection asked again")
        self.settled()

    def trace_lines(self, text):
        return [line for line in self.r.session.log_text().splitlines() if text in line]

    def tag_rest_by_menu(self, letter, traced):
        """Search > Tag > the entry of the letter; its trace line."""
        before = len(self.trace_lines(traced))
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("t")
        self.wait_popups(2, "T in the Search menu did not open its Tag submenu")
        self.s.key(letter)
        self.r.expect(self.until(lambda: len(self.trace_lines(traced)) > before),
                      f"Search > Tag > {letter} left no trace")
        return self.trace_lines(traced)[-1]

    def tag_rest_from_menu(self):
        """Search > Tag > Tag Rest of Selection from the second record tags
        every record from there to the end (the trace counts them); Untag
        Rest of Selection from the first takes every tag off again."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.s.key("ctrl+home")
        self.s.key("down")
        last = self.tag_rest_by_menu("r", ": tag rest of selection: ")
        moves = self.trace_lines("New browse position = ")
        position = int(moves[-1].rsplit("= ", 1)[1]) if moves else 0
        self.r.expect(last.endswith(f"tag rest of selection: {count - position} records"),
                      f"Tag Rest of Selection from position {position} of {count}: {last}")
        self.s.key("ctrl+home")
        self.settled()
        self.r.shot("tag-rest-tagged")
        last = self.tag_rest_by_menu("u", ": untag rest of selection: ")
        self.r.expect(last.endswith(f"untag rest of selection: {count - position} records"),
                      f"Untag Rest of Selection took off another count of tags: {last}")

    def keep_dialog(self):
        """Search > Keep > Keep This Selection... opens the Keep dialog; a
        name typed in lower case with a space shows in upper case with an
        underscore, and Enter keeps the selection under it (the window's
        trace says it was kept)."""
        before = len(self.trace_lines("keep selection: "))
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("k")
        self.wait_popups(2, "K in the Search menu did not open its Keep submenu")
        self.s.key("k")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Keep This Selection... opened no dialog")
        time.sleep(0.5)
        for key in ["m", "y", "space", "l", "i", "s", "t"]:
            self.s.key(key)
        time.sleep(0.3)
        self.r.shot("keep-dialog")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the Keep dialog")
        self.r.expect(self.until(lambda: len(self.trace_lines("keep selection: ")) > before),
                      "the record window was sent no name to keep")
        last = self.trace_lines("keep selection: ")[-1]
        self.r.expect(last.endswith("keep selection: 0"), f"the selection was not kept: {last}")

    def open_management_menu(self):
        """Alt+T and M: the Tools menu and its Management submenu."""
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("m")
        if not self.until(lambda: len(self.r.popups()) >= 2, timeout=2.0):
            self.s.key("enter")
        self.wait_popups(2, "M in the Tools menu did not open its Management submenu")

    def deduplicate_dialog(self):
        """Tools > Management > Deduplicate... opens the Deduplicate dialog
        with the format file's fields; Add puts the first among the fields
        to compare, and Escape closes the dialog without deduplicating."""
        self.open_management_menu()
        self.s.key("d")
        self.r.expect(self.until(lambda: any(self.s.title(w) == "Deduplicate"
                                             for w in self.dialogs())),
                      "Deduplicate... opened no Deduplicate dialog")
        time.sleep(0.5)
        self.r.shot("dedup-dialog")
        self.s.key("alt+a")
        time.sleep(0.5)
        self.r.shot("dedup-dialog-added")
        self.s.key("Escape")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Deduplicate dialog")
        self.settled()

    def set_user_string(self, key, name, text):
        """Writes a string value into the user's registry hive file as the
        client's registry would (the client reads it at its next use)."""
        hive = os.path.join(self.r.session.env["XDG_CONFIG_HOME"], "norvane", "hkcu.reg")

        def quoted(value):
            return "".join(c if 0x20 <= ord(c) < 0x7F and c not in '%"' else
                           "".join(f"%{b:02X}" for b in c.encode()) for c in value)

        with open(hive, encoding="utf-8") as source:
            lines = source.read().split("\n")[:-1]
        body = [line for line in lines[:-1]]
        path = "Software\\Norvane\\Norvane 3.0\\" + key
        body += [f'key "{quoted(path)}"', f'value 1 "{quoted(name)}" s:"{quoted(text)}%00"']
        data = "\n".join(body) + "\n"
        digest = 0xcbf29ce484222325
        for byte in data.encode():
            digest = ((digest ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        keys = sum(1 for line in body if line.startswith("key "))
        values = sum(1 for line in body if line.startswith("value "))
        data += f"end {keys} {values} {digest:016x}\n"
        with open(hive + ".new", "w", encoding="utf-8") as out:
            out.write(data)
        os.replace(hive + ".new", hive)

    def macros_manage_tab(self):
        """Tools > Manage Macros... opens the Macros dialog on its Manage tab;
        with a database window active and general macros of their own
        folder (not the workspace's) its tree has the four top nodes, and
        Escape closes the dialog without playing anything."""
        general = os.path.join(self.r.session.env["HOME"], "General Macros")
        os.makedirs(os.path.join(general, "Reports.qvs"), exist_ok=True)
        with open(os.path.join(general, "Greeting.qvs"), "w") as out:
            out.write("' Description: Says hello\r\nMsgBox \"Hello\"\r\n")
        with open(os.path.join(general, "Reports.qvs", "Monthly.qvs"), "w") as out:
            out.write("x = 1\r\n")
        self.set_user_string("Shared Macro Directory", "", general)
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("n")
        self.r.expect(self.until(lambda: self.titled("Macros")),
                      "Manage Macros... opened no Macros dialog")
        time.sleep(0.8)
        self.r.shot("macros-manage")
        filled = self.trace_lines("Macro tree filled: 4 top nodes")
        self.r.expect(filled, "the Manage tab's tree has not the four top nodes: "
                      f"{self.trace_lines('Macro tree filled')[-1:]}")
        # Right-click Greeting (the first macro under General), Rename,
        # a new name and Enter: the macro file is renamed.
        dialog = self.titled("Macros")[0]
        left, top, width, height = self.s.geometry(dialog)
        self.s.click(left + width * 20 // 100, top + height * 387 // 1000, button=3)
        self.r.expect(self.until(lambda: len(self.r.popups()) >= 1),
                      "a right click on a macro showed no menu")
        self.r.shot("macros-context-menu")
        self.s.key("r")
        self.r.expect(self.until(lambda: not self.r.popups()), "R did not choose Rename")
        time.sleep(0.3)
        self.s.type_text("Welcome")
        self.s.key("enter")
        self.r.expect(self.until(lambda: os.path.exists(os.path.join(general, "Welcome.qvs"))),
                      "Enter after the new label did not rename the macro file")
        self.r.expect(self.titled("Macros"), "Enter in the label edit closed the Macros dialog")
        time.sleep(0.3)
        self.r.shot("macros-renamed")
        self.s.key("Escape")
        self.r.expect(self.until(lambda: not self.titled("Macros")),
                      "Escape did not close the Macros dialog")
        self.settled()

    def macros_play_tab(self):
        """Tools > Play Macro... opens the Play tab; the path of a macro file
        typed into the name box enables Play, which plays the macro, whose
        message box shows."""
        home = self.r.session.env["HOME"]
        path = os.path.join(home, "played-from-tab.qvs")
        with open(path, "w") as out:
            out.write('MsgBox "Played from the Play tab", 0, "Macro played"\r\n')
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("p")
        self.r.expect(self.until(lambda: self.titled("Macros")),
                      "Play Macro... opened no Macros dialog")
        time.sleep(0.5)
        # Into the name box, so that no key goes elsewhere while the
        # window manager still hands the focus over.
        dialog = self.titled("Macros")[0]
        left, top, width, height = self.s.geometry(dialog)
        self.s.click(left + width * 48 // 100, top + height * 13 // 100)
        time.sleep(0.3)
        self.s.type_text(path)
        time.sleep(0.3)
        self.r.shot("macros-play-typed")
        # A click on Play: a held Enter would repeat into the macro's box.
        self.s.click(left + width * 865 // 1000, top + height * 135 // 1000)
        self.r.expect(self.until(lambda: not self.titled("Macros")),
                      "Play on the Play tab did not close the Macros dialog")
        self.r.expect(self.until(lambda: self.titled("Macro played"), timeout=30),
                      "the macro typed on the Play tab did not run")
        time.sleep(0.3)
        self.r.shot("macros-played")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.titled("Macro played")),
                      "Enter did not close the macro's message box")
        self.settled()

    def general_macro_folder(self):
        """The general macros of the road's own folder (not the workspace's):
        a macro and a folder of macros, as the Manage tab's step leaves them."""
        general = os.path.join(self.r.session.env["HOME"], "General Macros")
        os.makedirs(os.path.join(general, "Reports.qvs"), exist_ok=True)
        if not os.path.exists(os.path.join(general, "Welcome.qvs")):
            with open(os.path.join(general, "Greeting.qvs"), "w") as out:
                out.write("' Description: Says hello\r\nMsgBox \"Hello\"\r\n")
        self.set_user_string("Shared Macro Directory", "", general)
        return general

    def macro_editor_windows(self):
        return [w for w in self.dialogs() if self.s.title(w) in ("Edit Macro", "New Macro")]

    def macros_edit_from_manage(self):
        """Tools > Manage Macros..., a click on the first general macro and
        Enter (Edit) open the Edit Macro dialog on its script; a line typed
        at the script's end and Save write the macro file and close the
        editor, the Macros dialog staying open until Escape."""
        general = self.general_macro_folder()
        names = [n for n in ("Welcome.qvs", "Greeting.qvs")
                 if os.path.exists(os.path.join(general, n))]
        path = os.path.join(general, names[0])
        with open(path, "rb") as source:
            before = source.read()
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("n")
        self.r.expect(self.until(lambda: self.titled("Macros")),
                      "Manage Macros... opened no Macros dialog")
        time.sleep(0.8)
        # The macro's name typed into the name box selects it in the tree;
        # Enter is then Edit.
        dialog = self.titled("Macros")[0]
        left, top, width, height = self.s.geometry(dialog)
        self.s.click(left + width * 48 // 100, top + height * 13 // 100)
        time.sleep(0.2)
        self.s.key("end")
        self.s.key("shift+Home")
        self.s.type_text(names[0][:-len(".qvs")])
        time.sleep(0.3)
        self.s.key("enter")
        self.r.expect(self.until(lambda: self.macro_editor_windows()),
                      "Enter on a macro named on the Manage tab opened no Edit Macro dialog")
        time.sleep(0.8)
        self.r.shot("macro-editor-edit")
        editor = self.macro_editor_windows()[0]
        left, top, width, height = self.s.geometry(editor)
        # The script box fills the left of the dialog below the description.
        self.s.click(left + width * 40 // 100, top + height * 60 // 100)
        time.sleep(0.2)
        self.s.key("ctrl+end")
        self.s.type_text("x = 2")
        time.sleep(0.3)
        self.s.key("alt+s")
        self.r.expect(self.until(lambda: not self.macro_editor_windows()),
                      "Save did not close the Edit Macro dialog")
        with open(path, "rb") as source:
            after = source.read()
        self.r.expect(after != before and b"x = 2" in after and b"MsgBox" in after,
                      f"Save did not write the typed line into {path}: {after!r}")
        self.r.expect(self.titled("Macros"), "the editor's Save closed the Macros dialog")
        self.s.key("Escape")
        self.r.expect(self.until(lambda: not self.titled("Macros")),
                      "Escape did not close the Macros dialog")
        self.settled()

    def recorded_macro_saved(self):
        """Tools > Record Macro..., a search, then Tools > Recording > Save
        Recorded Macro...: the Edit Macro dialog opens on the recorded
        script; Save... asks for the name in the Save Macro dialog, where
        "My_Test " is saved as the general macro "My Test" holding the
        recorded search, and the recorder stops."""
        general = self.general_macro_folder()
        saved = os.path.join(general, "My Test.qvs")
        if os.path.exists(saved):
            os.remove(saved)
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("r")
        self.r.expect(self.until(lambda: len(self.recording_windows()) == 1),
                      "Record Macro... showed no Recording... window")
        time.sleep(0.5)
        count = self.r.session.loaded.get(self.r.client.databases[0])
        word = "games" if count > 100 else "austen"
        self.select_word(word)
        self.r.expect(self.until(lambda: self.browse_tool_text() != f"Record 1 of {count}"),
                      "the recorded search changed no selection")
        self.settled()
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu while recording")
        self.s.key("r")
        self.wait_popups(2, "R in the Tools menu opened no Recording submenu")
        self.s.key("s")
        self.r.expect(self.until(lambda: self.macro_editor_windows()),
                      "Save Recorded Macro... opened no Edit Macro dialog")
        time.sleep(0.8)
        self.r.shot("macro-editor-recorded")
        self.s.key("alt+s")
        self.r.expect(self.until(lambda: self.titled("Save Macro")),
                      "Save... in the new macro's editor opened no Save Macro dialog")
        time.sleep(0.5)
        self.s.type_text("My_Test ")
        time.sleep(0.3)
        self.r.shot("save-macro-named")
        self.s.key("enter")
        self.r.expect(self.until(lambda: os.path.exists(saved)),
                      f"the recorded macro was not saved as {saved}: {os.listdir(general)}")
        self.r.expect(self.until(lambda: not self.macro_editor_windows()
                                 and not self.titled("Save Macro")),
                      "the editor or the Save Macro dialog stayed open after Save")
        with open(saved, "rb") as source:
            text = source.read()
        self.r.expect(word.upper().encode() in text.upper(),
                      f"the saved macro does not hold the recorded search: {text!r}")
        self.r.expect(self.until(lambda: not self.recording_windows()),
                      "the recorder still records after its macro was saved")
        self.settled()
        self.undo_one_level()
        self.settled()

    def download_refused(self):
        """Tools > Management > Download > Database... asks for the local file
        in the Save dialog "Download Database File"; the engine serves no
        transfer, so its refusal shows as the command's error and no file is
        left under the chosen name or beside it. (A name no file has: the
        name box offers no completion that could take the Enter.)"""
        target = os.path.join(self.r.session.dir, "home", "refused-download.fil")
        self.open_management_menu()
        self.s.key("w")
        if not self.until(lambda: len(self.r.popups()) >= 3, timeout=2.0):
            self.s.key("enter")
        self.wait_popups(3, "W in the Management menu did not open its Download submenu")
        self.s.key("d")
        self.r.expect(self.until(lambda: any(self.s.title(w) == "Download Database File"
                                             for w in self.dialogs())),
                      "Download > Database... opened no Download Database File dialog")
        time.sleep(0.5)
        self.r.shot("download-dialog")
        self.s.type_text(target)
        self.s.key("enter")

        def file_dialog_shown():
            # The error box that follows has the same title: the Save
            # dialog is the tall one.
            return any(self.s.title(w) == "Download Database File" and self.s.geometry(w)[3] > 250
                       for w in self.shown_dialogs())

        # Should the Enter not have reached the dialog, a second one goes
        # only to a dialog still up alone, never to the error box.
        if not self.until(lambda: not file_dialog_shown(), timeout=30.0) and \
                len(self.shown_dialogs()) == 1:
            self.s.key("enter")
        self.r.expect(self.until(lambda: not file_dialog_shown(), timeout=30),
                      "Enter did not close the Download Database File dialog")
        self.r.expect(self.until(lambda: bool(self.dialogs()), timeout=60),
                      "the refused download showed no error")
        time.sleep(0.5)
        self.r.shot("download-refused")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the download's error")
        self.r.expect(not os.path.exists(target), "the refused download left a file")
        self.r.expect(not os.path.exists(target + ".download"),
                      "the refused download left its copy beside the file")
        self.settled()

    def import_from_file(self):
        """File > Import > From File... opens the wizard; its Browse opens by
        itself and takes a comma-separated file with a heading row; "None -
        assume CSV file has a header line" and Next give the mapping page,
        whose three columns show each heading, a sample and the field it
        matched; Finish imports the two rows, and the window counts them."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        source = os.path.join(self.r.session.dir, "home", "more-cards.csv")
        with open(source, "w", encoding="utf-8") as out:
            out.write("Package,Version,Description\nzz-first,1.0,\"First, with a comma\"\n"
                      "zz-second,2.5,Another package\n")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("i")
        if not self.until(lambda: len(self.r.popups()) >= 2, timeout=2.0):
            self.s.key("enter")
        self.wait_popups(2, "I in the File menu did not open its Import submenu")
        self.s.key("f")

        def file_dialog():
            return [w for w in self.shown_dialogs()
                    if w is not None and self.s.title(w) == "Import Data" and
                    self.s.geometry(w)[3] > 300]

        self.r.expect(self.until(lambda: len(self.dialogs()) >= 2, timeout=10),
                      "From File... opened no wizard with its Open dialog")
        time.sleep(0.8)
        self.r.shot("import-open-dialog")
        self.s.type_text(source)
        self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.shown_dialogs()) == 1, timeout=10),
                      "Enter did not close the Open dialog")
        time.sleep(0.5)
        self.r.shot("import-file-page")
        # The list of field conversions: its label's letter, then the
        # second entry (a header line).
        self.s.key("alt+s")
        self.s.key("down")
        time.sleep(0.3)
        self.s.key("enter")
        time.sleep(1.0)
        self.r.shot("import-mapping")
        self.s.key("enter")
        # Finish closes the wizard; the import runs on in the window.
        self.r.expect(self.until(lambda: not self.dialogs(), timeout=30),
                      "Finish did not close the wizard")
        self.settled()
        self.s.key("ctrl+end")
        self.r.expect(self.until(lambda: (self.browse_tool_text() or "").endswith(
            f"of {count + 2}"), timeout=10),
            f"the window does not count the two imported records: {self.browse_tool_text()}")
        self.r.session.loaded[self.r.client.databases[0]] = count + 2
        self.r.shot("import-done")
        self.s.key("ctrl+home")
        self.settled()

    def export_to_file(self):
        """On the last record, File > Export... opens the Export Data wizard
        on its form page; comma-separated and Next give the fields page,
        Next the file page, whose Browse opens by itself and takes the
        output file; from the current record onwards and Finish write that
        one record as a row of the window's fields, and the count message
        follows."""
        self.s.key("ctrl+end")
        self.settled()
        target = os.path.join(self.r.session.dir, "home", "exported-cards.txt")
        if os.path.exists(target):
            os.remove(target)
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("e")
        self.r.expect(self.until(lambda: any(self.s.title(w) == "Export Data"
                                             for w in self.dialogs()), timeout=10),
                      "File > Export... opened no Export Data wizard")
        time.sleep(0.8)
        self.r.shot("export-form-page")
        # Comma-separated, then Next.
        self.s.key("alt+c")
        self.s.key("enter")
        time.sleep(0.8)
        self.r.shot("export-fields-page")
        self.s.key("enter")
        # The file page's Browse opens by itself while the name is empty.
        self.r.expect(self.until(lambda: len(self.dialogs()) >= 2, timeout=10),
                      "the file page opened no Save dialog")
        time.sleep(0.8)
        self.s.type_text(target)
        self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.shown_dialogs()) == 1, timeout=10),
                      "Enter did not close the Save dialog")
        time.sleep(0.5)
        self.s.key("alt+c")
        time.sleep(0.3)
        self.r.shot("export-file-page")
        self.s.key("enter")
        # The export runs in the window once the wizard has closed.
        self.r.expect(self.until(lambda: not any(self.s.title(w) == "Export Data"
                                                 for w in self.shown_dialogs()), timeout=10),
                      "Finish did not close the wizard")
        self.r.expect(self.until(lambda: os.path.exists(target) and os.path.getsize(target) > 0,
                                 timeout=30),
                      "the export wrote no file")
        self.settled()
        self.r.shot("export-done")
        # A count message, where the frame lets the command show one.
        if self.until(lambda: bool(self.shown_dialogs()), timeout=3.0):
            self.s.key("enter")
            self.r.expect(self.until(lambda: not self.dialogs(), timeout=10),
                          "Enter did not close the export's count message")
        with open(target, "rb") as written:
            rows = [row for row in written.read().decode("latin-1").splitlines() if row]
        self.r.expect(len(rows) == 1, f"the export wrote {len(rows)} rows for the last record")
        self.r.expect(bool(rows) and rows[0].startswith("zzuf,") and rows[0].count(",") >= 7,
                      f"the row is not the last record's eight fields: {rows[:1]}")
        self.s.key("ctrl+home")
        self.settled()

    def import_from_database(self):
        """File > Import > From External Database... opens the data-source
        page; Open Data Link... takes a data link file naming a SQLite
        table through the ODBC driver, whose details and table show; Next
        gives the mapping page, whose columns matched the fields by their
        headings; Finish imports the table's two rows, and the window
        counts them."""
        import sqlite3
        count = self.r.session.loaded.get(self.r.client.databases[0])
        home = os.path.join(self.r.session.dir, "home")
        db = os.path.join(home, "external.db")
        with sqlite3.connect(db) as connection:
            connection.execute("CREATE TABLE packages (Package TEXT, Version TEXT, Description TEXT)")
            connection.executemany("INSERT INTO packages VALUES (?, ?, ?)",
                                   [("zz-table-one", "3.1", "From a table"),
                                    ("zz-table-two", "3.2", "Also from it")])
        link = os.path.join(home, "external.udl")
        with open(link, "w", encoding="utf-8") as out:
            out.write(f"Driver=SQLite3;Database={db}\n")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("i")
        if not self.until(lambda: len(self.r.popups()) >= 2, timeout=2.0):
            self.s.key("enter")
        self.wait_popups(2, "I in the File menu did not open its Import submenu")
        self.s.key("d")
        self.r.expect(self.until(lambda: len(self.shown_dialogs()) == 1, timeout=10),
                      "From External Database... opened no wizard")
        time.sleep(0.5)
        self.s.key("alt+o")
        self.r.expect(self.until(lambda: len(self.shown_dialogs()) >= 2, timeout=10),
                      "Open Data Link... opened no Open dialog")
        time.sleep(0.8)
        self.s.type_text(link)
        self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.shown_dialogs()) == 1, timeout=10),
                      "Enter did not close the Open dialog")
        time.sleep(0.8)
        self.r.shot("import-database-page")
        # The table box by its label's letter; Enter there is Next.
        self.s.key("alt+t")
        time.sleep(0.3)
        self.s.key("enter")
        time.sleep(1.0)
        self.r.shot("import-database-mapping")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs(), timeout=30),
                      "Finish did not close the wizard")
        self.settled()
        self.s.key("ctrl+end")
        self.r.expect(self.until(lambda: (self.browse_tool_text() or "").endswith(
            f"of {count + 2}"), timeout=10),
            f"the window does not count the two imported rows: {self.browse_tool_text()}")
        self.r.session.loaded[self.r.client.databases[0]] = count + 2
        self.r.shot("import-database-done")
        self.s.key("ctrl+home")
        self.settled()

    def name_in_open_dialog(self, path, shot=None):
        """File > Open... by its shortcut (in the File menu O also stands
        for Options), the path typed and Enter."""
        self.s.key("ctrl+o")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+O (File > Open...) opened no dialog")
        time.sleep(0.5)
        self.s.type_text(path)
        if shot:
            self.r.shot(shot)
        self.s.key("enter")

    def open_second_database(self, name="opened"):
        """File > Open... (Ctrl+O) with a database's name typed and Enter: its
        window comes to the front."""
        cards = self.r.session.sample_cards(CARDS, name=name)
        before = self.r.session.log_text().count("baseset of")

        self.name_in_open_dialog(cards, shot="open-dialog")
        # The name's completion list may take the first Enter.
        if not self.until(lambda: not self.shown_dialogs(), timeout=3.0):
            self.s.key("enter")
        self.r.expect(self.until(lambda: not self.shown_dialogs()),
                      "Enter did not close the Open dialog")
        self.r.expect(self.until(lambda: self.r.session.log_text().count("baseset of") > before,
                                 timeout=30),
                      f"the chosen database did not open: {cards}")
        # The new window is in front (the frame's title names it) before
        # Ctrl+F4 goes to it: under load its activation can come after the
        # records are read, and the key would close the first window.
        self.r.expect(self.until(lambda: f"[{name}]" in self.s.title(self.r.frame_window()),
                                 timeout=30),
                      "the second database's window did not come to the front")
        self.settled()
        return cards

    def open_by_file_menu(self):
        """File > Open... (Ctrl+O) shows the Open Database dialog; a database's name
        typed and Enter opens it in a second record window, which Ctrl+F4
        closes again."""
        cards = self.open_second_database()
        self.r.shot("opened-by-file-menu")
        # The same database chosen again: the dialog asks what to do, and
        # Switch (the default) opens nothing.
        opened = self.r.session.log_text().count("baseset of")
        self.s.key("ctrl+o")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+O (File > Open...) opened no dialog")
        time.sleep(0.5)
        self.s.type_text(cards)
        self.s.key("enter")
        if not self.until(self.already_open_shown, timeout=3.0):
            self.s.key("enter")
        self.r.expect(self.until(self.already_open_shown),
                      "choosing an open database again did not ask what to do")
        time.sleep(0.5)
        self.r.shot("file-already-open")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the File Already Open dialog")
        time.sleep(1.0)
        self.r.expect(self.r.session.log_text().count("baseset of") == opened,
                      "Switch to an existing window opened the database again")
        # File > Close closes the window it opened; the first one is in
        # front again.
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("c")
        self.r.expect(self.until(lambda: "[opened]" not in self.s.title(self.r.frame_window())),
                      "File > Close did not close the second database's window")

    def prefixed(self, title):
        return [w for w in self.dialogs() if self.s.title(w).startswith(title)]

    def select_profile_by_double_click(self):
        """A database with two profiles asks for its default profile's
        password; Other profiles... opens Select Profile, whose profiles stand
        in a list under the combo box's edit. A double click on the second
        (Guest) moves the focus to the password edit: "guest" typed there and
        Enter open the database with that profile, whose password no other
        profile has. File > Close closes its window again."""
        cards = self.r.session.sample_cards(CARDS, name="profiled")
        probe = os.path.join(self.r.session.build, "tools/client-probe/client-probe")
        format_file = cards[:-len(".fil")] + ".fmt"
        said = self.r.session.run([probe, "add-profiles", format_file,
                                   "1:Editor:opensesame:default", "7:Guest:guest"], timeout=60)
        self.r.expect("profile 7: Guest" in said, f"client-probe add-profiles said {said!r}")
        before = self.r.session.log_text().count("baseset of")
        self.name_in_open_dialog(cards)
        if not self.until(lambda: self.prefixed("Enter Password"), timeout=3.0):
            self.s.key("enter")
        self.r.expect(self.until(lambda: self.prefixed("Enter Password"), timeout=30),
                      "a database with profiles opened without asking for a password")
        time.sleep(0.5)
        self.r.shot("profile-enter-password")
        self.s.key("alt+o")
        self.r.expect(self.until(lambda: self.prefixed("Select Profile"), timeout=30),
                      "Other profiles... did not open Select Profile")
        time.sleep(1.5)  # the profile list comes from the engine
        dialog = self.prefixed("Select Profile")[0]
        self.r.shot("select-profile")
        left, top, width, height = self.s.geometry(dialog)
        # The second row of the list under the edit (dialog 10172 is 236 x 90
        # units: the list's rows start some 20 units down, about 9 each).
        self.double_click(left + width * 90 // 236, top + height * 36 // 90)
        time.sleep(0.5)
        self.r.shot("select-profile-double-click")
        self.s.type_text("guest")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.shown_dialogs(), timeout=30),
                      "the Guest profile's password did not close Select Profile: the double"
                      " click did not choose Guest and go to the password")
        self.r.expect(self.until(lambda: self.r.session.log_text().count("baseset of") > before,
                                 timeout=30),
                      "the database did not open with the Guest profile")
        self.r.expect(self.until(lambda: "[profiled]" in self.s.title(self.r.frame_window())),
                      "the profiled database's window did not come to the front")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("c")
        self.r.expect(self.until(lambda: "[profiled]" not in self.s.title(self.r.frame_window())),
                      "File > Close did not close the profiled database's window")

    def second_start_hands_over(self):
        """norvane3 started again with another database while this one runs:
        the second start hands the database over and ends, and this client
        opens it in a window of its own in front; Ctrl+F4 closes it."""
        cards = self.r.session.sample_cards(CARDS, name="handed")
        before = self.r.session.log_text().count("baseset of")
        second = subprocess.Popen([self.r.session.client_program, cards], env=self.r.session.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.r.session.processes.append(second)
        try:
            code = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        self.r.expect(code == 0, f"the second start did not end after the hand-over: {code}")
        self.r.expect(self.until(lambda: self.r.session.log_text().count("baseset of") > before,
                                 timeout=30),
                      f"the running client did not open the handed-over database: {cards}")
        self.r.expect(self.until(lambda: "[handed]" in self.front_title(), timeout=30),
                      "the handed-over database's window did not come to the front")
        self.settled()
        self.r.shot("handed-over")
        self.s.key("ctrl+F4")
        self.r.expect(self.until(lambda: "[handed]" not in self.front_title()),
                      "Ctrl+F4 did not close the handed-over database's window")
        self.settled()

    def already_open_shown(self):
        return any("File Already Open" in (self.s.title(w) or "") for w in self.dialogs())

    def shown_dialogs(self):
        """The dialogs, or one unnamed while a popup vanishes under the look."""
        try:
            return self.dialogs()
        except Exception:
            return [None]

    def front_title(self):
        """The frame's title; empty while the client's windows come and go
        (the splash window may vanish between the listing and the look)."""
        try:
            window = self.r.frame_window()
            return self.s.title(window) if window is not None else ""
        except Exception:
            return ""

    def tag_button(self):
        """The toolbar's Tag button: its rectangle and its middle."""
        if self.toolbar_groups is None:
            self.toolbar_shown()
        left, right = self.toolbar_groups[2]
        top = self.r.frame_geometry()[1] + self.bar_height
        button = (left, top + 4, right - left + 1, self.area_top - top - 8)
        return button, (left + (right - left) // 2, top + (self.area_top - top) // 2)

    def workspace_comes_back(self):
        """With the searched window's current record tagged and a second
        database's window open maximised, the frame closed saves the
        workspace; the client started again without a database brings both
        windows back, the second one in front and maximised, and the
        searched one at its level (the status line counts the level's
        records) with its record tagged (the Tag button drawn pressed)."""
        searched = self.browse_tool_text()
        # The Options road before may have made the buttons larger.
        self.measure_toolbar()
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.r.expect(searched is not None and searched.startswith("Record ") and
                      not searched.endswith(f"of {count}"),
                      f"the window is not at a searched level: {searched}")
        button, middle = self.tag_button()
        untagged = self.s.grab(*button)
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.s.grab(*button).differing(untagged) > 0),
                      "the Tag button did not tag the searched window's record")
        self.r.shot("workspace-searched-before")
        frozen = self.trace_lines("Freeze level")
        self.open_second_database("second")
        self.r.shot("workspace-before")
        x, y, width, height = self.r.frame_geometry()
        extents = self.r.frame().get_full_property(self.s.atom("_NET_FRAME_EXTENTS"), 0)
        self.s.click(x + width - 10, y - extents.value[2] // 2)
        code = self.r.client.wait_exit(timeout=30)
        self.r.expect(code == 0, f"the frame's close button did not end the client: {code}")
        databases = self.r.client.databases
        self.r.expect(os.path.exists(os.path.join(os.path.dirname(self.r.session.logs),
                                                  "Norvane.qvw")),
                      "closing the frame saved no workspace")
        frozen = [line for line in self.trace_lines("Freeze level") if line not in frozen]
        self.r.expect(any("Freeze level 0" in line for line in frozen) and
                      any("Freeze level 1" in line for line in frozen),
                      f"the searched window's levels were not saved: {frozen}")
        self.r.start_client(keep_workspace=True)
        self.r.client.databases = databases
        self.r.expect(self.until(lambda: self.r.session.log_text().count("baseset of") >= 2,
                                 timeout=30),
                      "the workspace did not bring back both windows")
        # The frame's title names the active child only while it is
        # maximised.
        self.r.expect(self.until(lambda: "[second]" in self.front_title()),
                      "the second database's window is not in front and maximised after the"
                      f" restore: {self.front_title()}")
        self.settled()
        self.r.shot("workspace-restored")
        self.s.key("ctrl+F4")
        self.r.expect(self.until(lambda: "[second]" not in self.front_title()),
                      "Ctrl+F4 did not close the restored second window")
        self.r.expect(self.until(lambda: self.browse_tool_text() is not None and
                                 self.browse_tool_text().endswith(searched.split(" of ")[1])),
                      f"the searched window is not back at its level: {self.browse_tool_text()},"
                      f" {searched} before")
        self.settled()
        self.r.expect(self.until(lambda: self.s.grab(*button).differing(untagged) > 0),
                      "the searched window's record lost its tag over the restart")
        self.r.shot("workspace-searched-level")
        # The tag off again for the steps that follow.
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.s.grab(*button).differing(untagged) == 0),
                      "a second click on the Tag button did not take the tag off")
        self.measure_toolbar()

    def user_profiles(self):
        """Tools > Management > User Profiles... opens Manage User Profiles;
        the database has no profiles, so New Profile asks at once for the
        master profile's password. Typed and confirmed, the master profile
        is listed with its General page; the Formats tab shows the formats'
        levels; OK saves it and closes the manager once the engine's list
        shows it."""
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("m")
        if not self.until(lambda: len(self.r.popups()) == 2, timeout=2):
            self.s.key("enter")
        self.wait_popups(2, "M in the Tools menu did not open its Management submenu")
        self.s.key("u")
        self.r.expect(self.until(lambda: self.titled("New Profile"), timeout=30),
                      "User Profiles... did not open New Profile on a database without profiles")
        self.r.expect(self.titled("Manage User Profiles"),
                      "New Profile came without Manage User Profiles behind it")
        time.sleep(0.5)
        self.r.shot("profiles-new-master")
        self.s.type_text("masterpass")
        self.s.key("enter")
        self.r.expect(self.until(lambda: self.titled("Confirm Password")),
                      "OK in New Profile did not ask to confirm the password")
        self.s.type_text("masterpass")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.titled("New Profile") and
                                 not self.titled("Confirm Password")),
                      "the confirmed password did not close New Profile")
        time.sleep(0.8)
        self.r.shot("profiles-general")
        manager = self.titled("Manage User Profiles")[0]
        left, top, width, height = self.s.geometry(manager)
        # The Formats tab, fourth of the strip at the top of the tab control.
        self.s.click(left + width * 333 // 372, top + height * 13 // 214)
        time.sleep(0.8)
        self.r.shot("profiles-formats")
        # OK at the dialog's bottom, left of Cancel.
        self.s.click(left + width * 230 // 372, top + height * 200 // 214)
        self.r.expect(self.until(lambda: not self.titled("Manage User Profiles"), timeout=30),
                      "OK did not close Manage User Profiles: the save was not confirmed")

    def keys_without_use(self):
        before = self.settled()
        for chord in ("alt+q", "alt+7", "ctrl+alt+z", "F12", "shift+F10", "alt+shift+x"):
            self.s.key(chord, pause=0.1)
            if self.r.popups():
                self.close_menus()
        self.close_menus()
        self.r.expect(self.settled().differing(before) == 0,
                      "keys the program has no use for changed the record window")

    def toolbar_shown(self):
        """The toolbar lies below the menu bar: a band of button face
        whose runs of buttons are parted by gaps, the record windows'
        area below it."""
        groups = self.measure_toolbar()
        # The viewing toolbar: Open, Print and Preview; two; Tag; Select,
        # Exclude, Undo and Redo search; ...
        self.r.expect(len(groups) >= 8, f"the toolbar shows {len(groups)} runs of buttons")
        self.r.shot("toolbar")

    def faces_painted_whole(self):
        """The first records' faces as the window paints them: the current
        record's frame is closed at the record area's top left, one pixel
        outside its face; each face is filled with its colour out to its
        edges, the next one's frame ring left in the window's background;
        and that background stands beyond the faces and below the last."""
        # From a few rows above the area as the toolbar's foot gave it.
        x, y, width, height = self.record_area()
        grab = self.settled(grab=lambda: self.s.grab(x, y - 6, width, height + 6))
        black = (0, 0, 0)

        def is_corner(i, j):
            return grab.pixel(i, j) == grab.pixel(i + 1, j) == grab.pixel(i, j + 1) == black

        corner = next(((i, j) for j in range(12) for i in range(4) if is_corner(i, j)), None)
        self.r.expect(corner is not None, "no frame at the record area's top left")
        left, top = corner
        right = left
        while right + 1 < grab.width and grab.pixel(right + 1, top) == black:
            right += 1
        bottom = top
        while bottom + 1 < grab.height and grab.pixel(left, bottom + 1) == black:
            bottom += 1
        self.r.expect(right - left > 100 and bottom - top > 40,
                      f"the current record's frame is {right - left + 1} by {bottom - top + 1}")
        self.r.expect(all(grab.pixel(right, j) == black for j in range(top, bottom + 1)) and
                      all(grab.pixel(i, bottom) == black for i in range(left, right + 1)),
                      "the current record's frame is not closed on the right and at the foot")
        face = grab.pixel(left + 1, top + 1)
        back = grab.pixel(right + 8, top)
        self.r.expect(len({face, back, black}) == 3, "no face colour and window background apart")

        def row(j, start, end):
            return {grab.pixel(i, j) for i in range(start, end + 1)}

        # The rows above the first text: the current face's just inside its
        # frame, the next face's just below that frame, between its ring.
        self.r.expect(row(top + 1, left + 1, right - 1) == {face},
                      f"the current face's first row is not its colour edge to edge:"
                      f" {sorted(row(top + 1, left + 1, right - 1))[:4]}")
        self.r.expect(row(bottom + 1, left + 1, right - 1) == {face} and
                      grab.pixel(left, bottom + 1) == grab.pixel(right, bottom + 1) == back,
                      f"the second face's first row is not its colour between the background:"
                      f" {sorted(row(bottom + 1, left, right))[:4]}")
        # The faces end where their last column turns to the background for
        # good (it does for a row between two faces too).
        last = max(j for j in range(grab.height) if grab.pixel(right - 1, j) != back)
        self.r.expect(last - top > 2 * (bottom - top),
                      f"fewer than three faces are painted ({last - top + 1} rows)")
        beyond = [(i, j) for j in range(bottom + 1, last + 1) for i in (right, grab.width - 4)
                  if grab.pixel(i, j) != back]
        self.r.expect(not beyond, f"a face is painted past its edge at {beyond[:3]}")
        below = [(i, j) for j in range(last + 1, grab.height) for i in range(0, grab.width - 4, 7)
                 if grab.pixel(i, j) != back]
        self.r.expect(not below, f"the background below the last face is broken at {below[:3]}")
        self.r.shot("faces")

    def measure_toolbar(self):
        """The toolbar's runs of buttons as it is now (its buttons may have
        grown), and the record windows' area below it."""
        x, y, width, height = self.r.frame_geometry()
        top = y + self.bar_height
        grab = self.s.grab(x, top, width, 80)
        # Below the toolbar's more arrow, which stands at its top right when
        # the buttons do not fit.
        face = grab.pixel(width - 4, 14)
        bottom = 14
        while bottom < grab.height - 1 and grab.pixel(width - 4, bottom) == face:
            bottom += 1
        self.r.expect(bottom > 16, f"no toolbar below the menu bar ({bottom} pixels of face)")
        self.area_top = top + bottom + 1
        middle = range(5, bottom - 5)
        filled = [any(grab.pixel(column, row) != face for row in middle)
                  for column in range(width - 8)]
        groups, start, gap = [], None, 0
        for column, on in enumerate(filled):
            if on:
                if start is None:
                    start = column
                gap = 0
                end = column
            elif start is not None:
                gap += 1
                if gap >= 3:
                    groups.append((x + start, x + end))
                    start = None
        if start is not None:
            groups.append((x + start, x + end))
        self.toolbar_groups = groups
        return groups

    def toolbar_tag(self):
        """A click on the Tag button reaches the record window's command:
        the current record is tagged and the button stays drawn pressed
        while it is; a second click takes the tag off again."""
        button, middle = self.tag_button()
        before = self.s.grab(*button)
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.s.grab(*button).differing(before) > 0),
                      "the Tag button is not drawn pressed after a click on it")
        self.r.shot("toolbar-tagged")
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.s.grab(*button).differing(before) == 0),
                      "a second click on the Tag button did not take the tag off")

    def toolbar_tip(self):
        """The mouse resting on the greyed Stop playing button shows its
        tip, and the help window that says why it cannot be used."""
        tag_left, tag_right = self.toolbar_groups[2]
        width = tag_right - tag_left + 1
        macro_left = self.toolbar_groups[6][0]
        top = self.r.frame_geometry()[1] + self.bar_height
        stop = (macro_left + 3 * (width - 1) + width // 2, top + (self.area_top - top) // 2)
        self.s.move(stop[0] - 30, stop[1])
        time.sleep(0.2)
        self.s.move(*stop)
        self.r.expect(self.until(lambda: len(self.r.popups()) >= 1, timeout=5),
                      "no tip came up over the Stop playing button")
        time.sleep(0.3)
        self.r.shot("toolbar-tip")
        self.s.move(stop[0], self.area_top + 100)
        self.r.expect(self.until(lambda: not self.r.popups(), timeout=8),
                      "the tip stayed after the mouse left the toolbar")

    def toolbar_more(self):
        """In a narrow frame the buttons that do not fit are behind the
        more button at the toolbar's right end; it opens their popup."""
        frame = self.r.frame()
        x, y, width, height = self.r.frame_geometry()
        frame.configure(width=360)
        self.s.d.sync()
        self.r.expect(self.until(lambda: self.r.frame_geometry()[2] == 360),
                      "the frame did not take its narrow size")
        time.sleep(0.5)
        top = y + self.bar_height
        self.s.click(x + 360 - 8, top + (self.area_top - top) // 2)
        self.wait_popups(1, "a click on the more button opened no popup")
        self.r.shot("toolbar-more")
        self.close_menus()
        frame.configure(width=width)
        self.s.d.sync()
        self.r.expect(self.until(lambda: self.r.frame_geometry()[2] == width),
                      "the frame did not take its width back")

    def browse(self):
        """Page Down moves the current record on, Ctrl+End to the last and
        Ctrl+Home back to the first, drawn as it was. Where the window is
        tall enough for every record, Page Down already reaches the last:
        the positions are read from the status line, not from the pixels."""
        count = self.r.session.loaded.get(self.r.client.databases[0])

        def shows(position):
            first = f"Record {position}" if position <= 9999 else f"{position}"
            return self.until(lambda: self.browse_tool_text() == f"{first} of {count}")
        first = self.settled()
        self.r.expect(shows(1), f"the browse did not start at record 1: {self.browse_tool_text()}")
        self.s.key("pagedown")
        self.r.expect(self.until(lambda: self.browse_tool_text() != f"Record 1 of {count}"),
                      "Page Down did not move the current record")
        self.s.key("ctrl+end")
        self.r.expect(shows(count), f"Ctrl+End did not move to the last record: "
                      f"{self.browse_tool_text()}")
        last = self.settled()
        self.r.expect(last.differing(first) > 0, "Ctrl+End shows the first records as they were")
        self.r.shot("browse-last")
        self.s.key("ctrl+home")
        self.r.expect(shows(1), f"Ctrl+Home did not come back to record 1: "
                      f"{self.browse_tool_text()}")
        self.r.expect(self.until(lambda: self.grab_records().differing(first) == 0),
                      f"Ctrl+Home did not draw the first records as before "
                      f"({self.grab_records().differing(first)} pixels differ)")

    # The maximised record window's buttons at the bar's right end.
    def corner_button(self, place):
        x, y, width, height = self.r.frame_geometry()
        offsets = {"minimise": 52, "restore": 32, "close": 11}
        return (x + width - offsets[place], y + self.bar_height // 2)

    def measure_restored(self):
        """Learns from the screen where the restored record window and the
        window area end: what is not the area's background is the window."""
        x, y, width, height = self.r.frame_geometry()
        top = y + self.bar_height
        grab = self.s.grab(x, top, width, height - self.bar_height)
        background = grab.pixel(width - 5, 60)
        bottom = grab.height - 1
        while bottom > 60 and grab.pixel(width - 5, bottom) != background:
            bottom -= 1
        right = width - 5
        while right > 60 and grab.pixel(right, 60) == background:
            right -= 1
        lower = 40
        while lower < bottom and grab.pixel(60, lower) != background:
            lower += 1
        self.area_bottom = top + bottom
        return (x + right, top + lower - 1)

    def restore_resize_maximise(self):
        maximised = self.settled()
        self.s.click(*self.corner_button("restore"))
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) > 0),
                      "the restore button did not restore the record window")
        restored = self.settled()
        self.r.shot("record-window-restored")
        right, bottom = self.measure_restored()
        self.s.drag(right - 2, bottom - 2, right + 60, bottom + 40)
        self.r.expect(self.until(lambda: self.grab_records().differing(restored) > 0),
                      "dragging the record window's corner did not resize it")
        self.r.expect(self.measure_restored()[0] > right + 30,
                      "the record window is no wider after its corner was dragged")
        x, y = self.r.frame_geometry()[:2]
        self.double_click(x + 60, self.title_y())
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) == 0),
                      "a double click on the title bar did not maximise it again")

    def new_window_by_ctrl_drag(self):
        """Window > New Window has no menu item yet: a Ctrl+drag of a restored
        record window's title bar leaves it in place and opens a copy where
        it was dropped, which shows the same records."""
        maximised = self.settled()
        self.s.click(*self.corner_button("restore"))
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) > 0),
                      "the restore button did not restore the record window")
        self.settled()
        x, y = self.r.frame_geometry()[:2]
        title_y = self.title_y()
        right, bottom = self.measure_restored()
        # A piece of the original's records that the copy will not cover.
        piece = (x + 8, title_y + 40, 120, 50)
        before = self.s.grab(*piece)
        self.r.expect(before.colours() > 2, "the restored record window shows no records")
        dx, dy = 180, 120
        self.s.drag(x + 60, title_y, x + 60 + dx, title_y + dy, holding=("ctrl",), pause=0.3)
        copy_piece = (piece[0] + dx, piece[1] + dy, piece[2], piece[3])
        self.r.expect(self.until(lambda: self.s.grab(*copy_piece).differing(before) == 0),
                      "no copy showing the same records opened where the window was dropped")
        # The original is moved back and repainted: on a busy machine that
        # may come after the copy shows.
        self.r.expect(self.until(lambda: self.s.grab(*piece).differing(before) == 0),
                      "the record window did not stay where it was")
        self.r.shot("new-window-by-ctrl-drag")
        # The copy is the active window: Ctrl+F4 closes it; the original
        # is maximised again by a double click on its title bar.
        self.s.key("ctrl+F4", pause=0.3)
        self.r.expect(self.until(lambda: self.s.grab(*copy_piece).differing(before) > 0),
                      "Ctrl+F4 did not close the copy")
        self.double_click(x + 60, title_y)
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) == 0),
                      "a double click on the title bar did not maximise the window again")

    def tag_button(self):
        """The Tag button's rectangle and the point in its middle."""
        left, right = self.toolbar_groups[2]
        top = self.r.frame_geometry()[1] + self.bar_height
        button = (left, top + 4, right - left + 1, self.area_top - top - 8)
        return button, (left + (right - left) // 2, top + (self.area_top - top) // 2)

    def new_window_by_menu(self):
        """Window > New Window opens a copy of the maximised record window,
        which the frame's title names and which shows the same records; a
        tag set in the copy shows in the first window, taken off there it
        leaves the copy too; Ctrl+F4 closes the copy."""
        frame_title = lambda: self.s.title(self.r.frame())
        first_title = frame_title()
        untagged = self.settled()
        self.s.key("alt+w")
        self.wait_popups(1, "Alt+W opened no menu")
        time.sleep(0.3)
        self.r.shot("window-menu")
        self.s.key("n")
        self.wait_popups(0, "New Window did not close the Window menu")
        self.r.expect(self.until(lambda: frame_title() != first_title),
                      f"after Window > New Window the frame still reads {first_title!r}")
        copy_title = frame_title()
        self.r.expect(self.until(lambda: self.grab_records().differing(untagged) == 0),
                      "the new window does not show the same records")
        button, middle = self.tag_button()
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.grab_records().differing(untagged) > 0),
                      "a click on the Tag button did not mark the copy's record")
        tagged = self.settled()
        self.r.shot("new-window-tagged")
        self.s.key("ctrl+F6", pause=0.3)
        self.r.expect(self.until(lambda: frame_title() == first_title),
                      f"Ctrl+F6 did not go back to the first window (the frame reads {frame_title()!r})")
        self.r.expect(self.until(lambda: self.grab_records().differing(tagged) == 0),
                      "the first window does not show the tag set in the copy")
        self.s.click(*middle)
        self.r.expect(self.until(lambda: self.grab_records().differing(untagged) == 0),
                      "a second click on the Tag button did not take the tag off the first window")
        self.s.key("ctrl+F6", pause=0.3)
        self.r.expect(self.until(lambda: frame_title() == copy_title),
                      "Ctrl+F6 did not go to the copy again")
        self.r.expect(self.until(lambda: self.grab_records().differing(untagged) == 0),
                      "the copy still shows the tag taken off in the first window")
        self.s.key("ctrl+F4", pause=0.3)
        self.r.expect(self.until(lambda: frame_title() == first_title),
                      "Ctrl+F4 did not close the copy")

    def new_window_by_menu(self):
        """Window > New Window opens a copy of the maximised record window
        (both restored) that shows the same record; a tag set in the copy
        shows in the first window, taken off there it leaves the copy too;
        Ctrl+F4 closes the copy and a double click maximises the first again."""
        maximised = self.settled()
        # A piece of the first record's face, and the corner where its tag
        # marker is drawn, both inside the face.
        piece_at, corner = (8, 20, 100, 24), (0, 0, 40, 30)
        piece = maximised.crop(*piece_at)
        self.s.key("alt+w")
        self.wait_popups(1, "Alt+W opened no menu")
        time.sleep(0.3)
        self.r.shot("window-menu")
        self.s.key("n")
        self.wait_popups(0, "New Window did not close the Window menu")

        def face_offset():
            grab = self.grab_records()
            found = grab.find(piece)
            return None if found is None else (found[0] - piece_at[0], found[1] - piece_at[1])

        def corner_of(offset):
            area = self.record_area()
            return self.s.grab(area[0] + offset[0] + corner[0], area[1] + offset[1] + corner[1],
                               corner[2], corner[3])

        self.r.expect(self.until(lambda: face_offset() not in (None, (0, 0))),
                      "no new window in front shows the same record")
        self.settled()
        copy = face_offset()
        untagged = corner_of(copy)
        self.r.shot("new-window-by-menu")
        left, right = self.toolbar_groups[2]
        top = self.r.frame_geometry()[1] + self.bar_height
        tag = (left + (right - left) // 2, top + (self.area_top - top) // 2)
        self.s.click(*tag)
        self.r.expect(self.until(lambda: corner_of(copy).differing(untagged) > 0),
                      "a click on the Tag button drew no tag marker on the copy's record")
        time.sleep(0.3)
        tagged = corner_of(copy)
        self.s.key("ctrl+F6", pause=0.3)
        self.r.expect(self.until(lambda: face_offset() not in (None, copy)),
                      "Ctrl+F6 did not bring the first window to the front")
        first = face_offset()
        self.r.expect(self.until(lambda: corner_of(first).differing(tagged) == 0),
                      "the first window does not show the tag set in the copy")
        self.r.shot("new-window-tag-in-first")
        self.s.click(*tag)
        self.r.expect(self.until(lambda: corner_of(first).differing(untagged) == 0),
                      "a click on the Tag button did not take the tag off the first window")
        self.s.key("ctrl+F6", pause=0.3)
        self.r.expect(self.until(lambda: face_offset() == copy),
                      "Ctrl+F6 did not bring the copy to the front again")
        self.r.expect(self.until(lambda: corner_of(copy).differing(untagged) == 0),
                      "the copy still shows the tag taken off in the first window")
        self.s.key("ctrl+F4", pause=0.3)
        self.r.expect(self.until(lambda: face_offset() == first),
                      "Ctrl+F4 did not close the copy")
        x = self.r.frame_geometry()[0]
        self.double_click(x + 60, self.title_y())
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) == 0),
                      "a double click on the title bar did not maximise the first window again")

    def titled(self, title):
        return [w for w in self.dialogs() if self.s.title(w) == title]

    def print_preview(self):
        """File > Print Preview opens the preview on the first page of the
        records through the Print dialog; Escape closes the preview and, as
        the preview was asked for at once, the Print dialog with it."""
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("v")
        self.r.expect(self.until(lambda: self.titled("Preview printed output"), timeout=30),
                      "File > Print Preview opened no preview")
        preview = self.titled("Preview printed output")[0]

        def page():
            x, y, width, height = self.s.geometry(preview)
            return self.s.grab(x + 10, y + 10, width * 3 // 4, height - 20)
        # The page, white on the grey canvas, with the records' text on it.
        self.r.expect(self.until(lambda: page().colours() > 3, timeout=20),
                      "the preview shows no page of records")
        # The page fills in as its records come: it is shot once it holds still.
        last = [page()]

        def settled():
            time.sleep(0.5)
            now = page()
            same = now.differing(last[0]) == 0
            last[0] = now
            return same
        self.r.expect(self.until(settled, timeout=30),
                      "the preview's page never stopped changing")
        self.r.shot("print-preview")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the preview and the Print dialog")

    def print_one_record(self):
        """File > Print... opens the Print dialog; "Print 1 record" prints the
        current record to the private queue, whose PDF reads back with the
        record's text."""
        before = self.cups.printed()
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("p")
        self.r.expect(self.until(lambda: self.titled("Print")), "File > Print... opened no dialog")
        time.sleep(0.5)
        self.r.shot("print-dialog")
        self.s.key("alt+1")
        self.r.expect(self.until(lambda: not self.dialogs()), "Print 1 record did not close the dialog")
        self.r.expect(self.until(lambda: len(self.cups.printed()) > len(before), timeout=90),
                      "the private queue wrote no PDF")
        printed = [p for p in self.cups.printed() if p not in before][0]
        time.sleep(1.0)  # the driver may still be writing it
        text = subprocess.run(["pdftotext", printed, "-"], capture_output=True, text=True,
                              check=False).stdout
        self.r.expect(len(text.split()) > 0, f"the printed record reads back empty: {printed}")
        print(f"printed record: {' '.join(text.split())[:120]}", flush=True)
        # Alt+1's Alt comes up over the frame once the dialog has gone; the
        # bar's keyboard mode it may leave is left as close_menus leaves it.
        self.close_menus()

    def open_printer_settings(self, shot):
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("t")
        self.r.expect(self.until(lambda: self.titled("Printer Settings"), timeout=20),
                      "File > Printer Settings... opened no sheet")
        time.sleep(0.5)
        self.r.shot(shot)

    def printer_settings(self):
        """File > Printer Settings... opens the sheet on "Printer and Paper";
        Landscape and OK give the window settings of its own, which the sheet
        shows when it opens again (with "Reset All" now offered); Reset All
        closes it and the format's settings govern again."""
        self.open_printer_settings("printer-settings")
        self.s.key("alt+a")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()), "OK did not close the sheet")
        self.open_printer_settings("printer-settings-landscape")
        self.s.key("alt+r")
        self.r.expect(self.until(lambda: not self.dialogs()), "Reset All did not close the sheet")
        self.close_menus()

    def double_click(self, x, y):
        self.s.click(x, y, pause=0.02)
        self.s.click(x, y, pause=0.3)

    def minimise_and_back(self):
        maximised = self.settled()
        self.s.click(*self.corner_button("minimise"))
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) > 0),
                      "the minimise button did not minimise the record window")
        minimised = self.settled()
        self.r.shot("record-window-minimised")
        # The minimised window lies at the area's bottom left: a double click
        # on it brings it back; when it comes back restored rather than
        # maximised, a double click on its title bar maximises it.
        x, y = self.r.frame_geometry()[:2]
        self.double_click(x + 40, self.area_bottom - 10)
        self.r.expect(self.until(lambda: self.grab_records().differing(minimised) > 0),
                      "a double click on the minimised record window did not bring it back")
        if self.settled().differing(maximised) == 0:
            return
        self.double_click(x + 60, self.title_y())
        self.r.expect(self.until(lambda: self.grab_records().differing(maximised) == 0),
                      "the minimised record window did not come back maximised")

    def frame_resized(self):
        frame = self.r.frame()
        x, y, width, height = self.r.frame_geometry()
        old_edge = self.s.grab(x + width - 20, y + self.bar_height + 40, 16, 40)
        frame.configure(width=width + 200, height=height + 120)
        self.s.d.sync()
        self.r.expect(self.until(lambda: self.r.frame_geometry()[2] == width + 200),
                      "the frame did not take its new size")
        # The record window fills the grown frame: its page scroll bar moves
        # to the new right edge, leaving no pixel of the old layout there.
        def new_edge():
            return self.s.grab(x + width + 200 - 20, y + self.bar_height + 40, 16, 40)
        self.r.expect(self.until(lambda: new_edge().differing(old_edge) == 0),
                      "the record window did not grow with the frame")
        self.r.shot("frame-resized")

    def edit_record_by_key(self):
        """Ctrl+E, Edit record's shortcut, opens the current record for
        editing (the engine's edit lock, the record copy): the toolbar
        changes to edit mode's buttons (save, save as new, quit)."""
        x, y, width, height = self.r.frame_geometry()
        bar_top = y + (self.bar_height or 24)
        toolbar = (x, bar_top, width, max(8, (self.area_top or bar_top + 24) - bar_top))
        before = self.s.grab(*toolbar)
        self.browse_toolbar = before
        status_before = self.status_band()
        self.browsed_records = self.settled()
        self.s.key("ctrl+e")
        self.r.expect(self.until(lambda: self.s.grab(*toolbar).differing(before) > 0, timeout=20),
                      "after Ctrl+E the toolbar still shows the viewing buttons")
        self.r.expect(self.until(lambda: self.status_band().differing(status_before) > 0),
                      "after Ctrl+E the status line still shows the browse tool")
        self.edit_toolbar = (toolbar, before)  # where browse mode's buttons show, and how
        self.r.shot("edit-mode")

    def caret_blinks(self, limit=60):
        """True once the record area shows the caret blinking: two grabs
        in a row apart by a few pixels only (the caret's, inverted on and
        off). Each grab is held against the one before it, not the first:
        what a menu or dialog that just closed covered may still be being
        painted again when the first is taken."""
        last = [self.grab_records()]

        def blinked():
            now = self.grab_records()
            changed = now.differing(last[0])
            last[0] = now
            return 0 < changed <= limit

        return self.until(blinked, timeout=10)

    def edit_caret_and_typing(self):
        """In edit mode the caret blinks in the first field; letters typed
        go into the field at the caret."""
        self.r.expect(self.caret_blinks(), "no caret blinks in the edited field")
        before = self.settled()
        for letter in "zqx":
            self.s.key(letter)
        # More than the caret's own pixels: the letters and the text they push on.
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 80),
                      "the letters typed do not show in the field")
        self.r.expect(self.caret_blinks(), "after typing no caret blinks in the field")
        self.r.shot("edit-typed")

    def save_record_from_menu(self):
        """File > Save Record saves the typed letters and leaves edit mode:
        the toolbar shows the viewing buttons again and the record keeps
        what was typed."""
        x, y, width, height = self.r.frame_geometry()
        bar_top = y + (self.bar_height or 24)
        toolbar = (x, bar_top, width, max(8, (self.area_top or bar_top + 24) - bar_top))
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("s")
        self.wait_popups(0, "Save Record did not close the menu")
        self.r.expect(self.until(lambda: self.s.grab(*toolbar).differing(self.browse_toolbar) == 0,
                                 timeout=20),
                      "after Save Record the toolbar does not show the viewing buttons again")
        saved = self.settled()
        self.r.expect(saved.differing(self.browsed_records) > 0,
                      "after Save Record the record shows what it showed before the typing")
        self.r.expect(len(self.r.popups()) == 0 and
                      len(self.s.top_windows(self.r.client.pid)) == 1,
                      "Save Record put up a message")
        self.r.shot("edit-saved")

    def text_lines(self):
        """The screen rows of the first record's lines of text: the centre
        of each run of rows holding the dark red of the field texts."""
        x, y, width, height = self.record_area()
        grab = self.s.grab(x + 40, y, 200, 140)
        centres, start = [], None
        for row in range(grab.height):
            inked = any(r > 90 and g < 60 and b < 60
                        for r, g, b in (grab.pixel(col, row) for col in range(grab.width)))
            if inked and start is None:
                start = row
            elif not inked and start is not None:
                centres.append(y + (start + row) // 2)
                start = None
        return centres

    def edit_at_double_click(self):
        """A double click on the second field's text starts editing there:
        the toolbar changes, the caret blinks and letters typed go in at
        the click."""
        lines = self.text_lines()
        self.r.expect(len(lines) >= 2, f"the record shows {len(lines)} lines of text")
        x = self.record_area()[0]
        self.field_line = lines[1]
        self.before_edit = self.settled()
        bar_top = self.r.frame_geometry()[1] + (self.bar_height or 24)
        toolbar = (self.r.frame_geometry()[0], bar_top, self.r.frame_geometry()[2],
                   max(8, (self.area_top or bar_top + 24) - bar_top))
        self.s.click(x + 75, self.field_line)
        self.s.click(x + 75, self.field_line, pause=0.3)
        self.r.expect(self.until(lambda: self.s.grab(*toolbar).differing(self.browse_toolbar) > 0,
                                 timeout=20),
                      "a double click on a field did not start editing")
        self.r.expect(self.caret_blinks(), "no caret blinks after the double click")
        before = self.settled()
        for letter in "77":
            self.s.key(letter)
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 80),
                      "the letters typed after the double click do not show")
        self.r.shot("edit-at-click")

    def select_by_dragging(self):
        """A drag along the edited field's text selects it: the selection
        shows between the press and the release."""
        x = self.record_area()[0]
        before = self.settled()
        self.s.drag(x + 62, self.field_line, x + 130, self.field_line)
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 150),
                      "dragging over the field's text shows no selection")
        self.r.shot("edit-selection")

    def drag_selection_to_field_end(self):
        """The field's first word selected, a press inside it and a drag
        past the field's text move the word to its end through the
        desktop's drag and drop; the line read back ends with it."""
        self.s.key("End")
        self.s.type_text(" kiwi")
        self.s.key("Home")
        self.s.key("shift+ctrl+Right")
        self.s.key("ctrl+Insert")
        self.r.expect(self.until(lambda: bool((self.clipboard_text() or b"").strip())),
                      "Ctrl+Insert put no selected word on the clipboard")
        word = self.clipboard_text().strip()
        x = self.record_area()[0]
        before = self.settled()
        self.s.drag(x + 66, self.field_line, x + 170, self.field_line, steps=12)
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 80),
                      "the dragged word did not move")
        self.r.shot("edit-word-dragged")
        self.s.key("Home")
        self.s.key("shift+End")
        self.s.key("ctrl+Insert")

        def moved():
            line = (self.clipboard_text() or b"").strip()
            return line.endswith(word) and line.startswith(b"kiwi")

        self.r.expect(self.until(moved), f"the line does not end with the dragged {word!r}: "
                      f"{self.clipboard_text()!r}")

    def quit_without_saving(self):
        """File > Quit without Saving leaves edit mode and the record shows
        its text as it was before the edit."""
        bar_top = self.r.frame_geometry()[1] + (self.bar_height or 24)
        toolbar = (self.r.frame_geometry()[0], bar_top, self.r.frame_geometry()[2],
                   max(8, (self.area_top or bar_top + 24) - bar_top))
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("q")
        self.wait_popups(0, "Quit without Saving did not close the menu")
        self.r.expect(self.until(lambda: self.s.grab(*toolbar).differing(self.browse_toolbar) == 0,
                                 timeout=20),
                      "after Quit without Saving the toolbar does not show the viewing buttons")
        self.r.expect(self.until(lambda: self.grab_records().differing(self.before_edit) == 0),
                      "after Quit without Saving the record does not show its old text")

    def xclip(self, *arguments, data=None):
        """xclip run on the session's screen: what it printed. Putting
        text, xclip stays behind to serve it, so its output is not read."""
        import subprocess
        if data is not None:
            subprocess.run(["xclip", *arguments], env=self.r.session.env, input=data,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            return None
        result = subprocess.run(["xclip", *arguments], env=self.r.session.env,
                                capture_output=True, timeout=20)
        return result.stdout if result.returncode == 0 else None

    def clipboard_text(self):
        return self.xclip("-o", "-selection", "clipboard")

    def copy_record(self):
        """Edit > Copy Record puts the current record on the clipboard: a
        second program (xclip) reads its fields as lines of plain text, one
        a line."""
        before = self.clipboard_text()
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no menu")
        self.s.key("r")
        self.wait_popups(0, "Copy Record did not close the menu")

        def copied():
            text = self.clipboard_text()
            return text is not None and text != before and text.count(b"\r\n") >= 3

        self.r.expect(self.until(copied), "xclip reads no record text after Copy Record: "
                      f"{self.clipboard_text()!r}")
        # The record's first field is the first line; the road has typed
        # into it and saved, so it is no empty line.
        self.r.expect(not self.clipboard_text().startswith(b"\r\n"),
                      f"the copied record starts with an empty line: {self.clipboard_text()!r}")

    def paste_from_xclip(self):
        """Text that another program (xclip) owns pastes with Shift+Insert at
        the caret of the edited field; Shift+Home and Ctrl+Insert copy the
        line back, and xclip reads the pasted word in it."""
        self.r.expect(self.caret_blinks(), "no caret blinks in the edited field")
        self.xclip("-i", "-selection", "clipboard", data=b"Quokka")
        self.r.expect(self.until(lambda: self.clipboard_text() == b"Quokka"),
                      "xclip did not take the clipboard")
        before = self.settled()
        self.s.key("shift+Insert")
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 80),
                      "the pasted text does not show in the field")
        self.r.shot("edit-pasted")
        self.s.key("shift+Home")
        self.s.key("ctrl+Insert")
        self.r.expect(self.until(lambda: (self.clipboard_text() or b"").endswith(b"Quokka")),
                      "the line copied back does not end in the pasted word: "
                      f"{self.clipboard_text()!r}")

    def paste_rtf_from_xclip(self):
        """An .rtf file another program (xclip) offers as a file on the
        clipboard (a URI list) pastes as the plain text of its RTF."""
        import os
        path = os.path.join(self.r.session.dir, "pasted.rtf")
        with open(path, "wb") as rtf:
            rtf.write(b"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b Wom}bat}")
        self.xclip("-i", "-selection", "clipboard", "-t", "text/uri-list",
                   data=f"file://{path}\r\n".encode())
        before = self.settled()
        self.s.key("End")
        self.s.key("shift+Insert")
        self.r.expect(self.until(lambda: self.grab_records().differing(before) > 80),
                      "the pasted RTF does not show in the field")
        self.r.shot("edit-pasted-rtf")
        self.s.key("shift+Home")
        self.s.key("ctrl+Insert")
        self.r.expect(self.until(lambda: b"Wombat" in (self.clipboard_text() or b"")),
                      f"the field does not hold the RTF's text: {self.clipboard_text()!r}")

    def click_second_record(self):
        """A click on the second record of the page makes it the current
        one: the status line reads Record 2, and Ctrl+Home goes back."""
        def shows(position):
            # Of however many the selection holds.
            return (self.browse_tool_text() or "").startswith(f"Record {position} of ")

        x, y, width, height = self.record_area()
        # The sample's records are eight lines high.
        lines = self.text_lines()
        self.r.expect(len(lines) >= 2, "the record shows no lines of text")
        second = lines[0] + 8 * (lines[1] - lines[0])
        self.r.expect(second < y + height, "the page shows no second record")
        self.s.click(x + 30, second, pause=0.6)  # nothing follows within a double click
        self.r.expect(self.until(lambda: shows(2)),
                      "a click on the second record did not make it the current one")
        self.r.shot("second-record-clicked")
        self.s.key("ctrl+home")
        self.r.expect(self.until(lambda: shows(1)), "Ctrl+Home did not go back to Record 1")

    def spelling_mark(self):
        """In edit mode, Shift+F7 (Highlight Dubious Spellings) checks the
        field with the caret as the user types: a misspelt word typed there
        gets a wavy red mark under it. File > Quit without Saving then
        drops the edit and the mark with it."""
        def red(grab):
            return sum(1 for y in range(grab.height) for x in range(grab.width)
                       if grab.pixel(x, y) == (255, 0, 0))
        self.s.key("shift+F7")
        # Words the field held already may be marked now: the typed one
        # must add its own mark.
        before = red(self.settled())
        for key in ("c", "t", "a", "space"):
            self.s.key(key)
        self.r.expect(self.until(lambda: red(self.grab_records()) > before, timeout=10),
                      "no wavy mark under the misspelt word typed")
        self.r.shot("spelling-mark")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("q")
        self.wait_popups(0, "Quit without Saving did not close the menu")
        self.r.expect(self.until(lambda: red(self.grab_records()) <= before, timeout=10),
                      "after Quit without Saving the typed word's mark is still there")

    def validation_refuses_save(self):
        """In edit mode a word outside the list of the Priority field (the
        fourth) typed there, then File > Save Record: the save is refused
        and the Validation window comes up beside the frame with the rule
        that failed; the record stays in edit mode."""
        pid = self.r.client.pid
        # A click on the Priority line puts the caret there, wherever the
        # edit began.
        lines = self.text_lines()
        self.r.expect(len(lines) >= 4, f"the record shows {len(lines)} lines of text")
        self.s.click(self.record_area()[0] + 75, lines[3], pause=0.6)
        self.s.key("z")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.s.top_windows(pid)) == 2, timeout=20),
                      "Save Record with a word outside the list showed no Validation window")
        time.sleep(0.5)
        self.r.shot("validation-window")

    def close_validation_window(self):
        """Escape in edit mode: no Validation window shows afterwards."""
        pid = self.r.client.pid
        self.s.key("esc")
        self.r.expect(self.until(lambda: len(self.s.top_windows(pid)) == 1),
                      "Escape did not close the Validation window")

    def keyboard_context_menu(self):
        """Escape closes the Validation window; Shift+F10 opens the edited
        field's menu at the caret, its picklist words above Pick...;
        Escape closes it and the record stays in edit mode."""
        self.close_validation_window()
        self.s.key("shift+F10")
        self.wait_popups(1, "Shift+F10 opened no menu at the caret")
        time.sleep(0.3)
        self.r.shot("keyboard-context-menu")
        self.s.key("esc")
        self.wait_popups(0, "Escape did not close the field's menu")
        toolbar = self.edit_toolbar
        self.r.expect(self.s.grab(*toolbar[0]).differing(toolbar[1]) > 0,
                      "after the field's menu the toolbar shows browse mode's buttons")

    def picklist_chosen_and_saved(self):
        """Escape closes the Validation window; F4 (Pick...) drops the
        field's picklist at the caret, Down and Enter choose its second
        word in place of the one typed, and File > Save Record stores the
        record: no Validation window, and the toolbar shows browse mode's
        buttons again."""
        pid = self.r.client.pid
        self.close_validation_window()
        self.s.key("F4")
        self.wait_popups(1, "F4 dropped no picklist")
        self.r.shot("picklist")
        self.s.key("down")
        self.s.key("enter")
        self.wait_popups(0, "Enter did not close the picklist")
        self.r.expect(self.until(lambda: len(self.s.top_windows(pid)) == 1),
                      "the picklist's window stayed after the choice")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("s")
        toolbar = self.edit_toolbar
        self.r.expect(self.until(lambda: self.s.grab(*toolbar[0]).differing(toolbar[1]) == 0,
                                 timeout=20),
                      "after Save Record the toolbar does not show browse mode's buttons")
        time.sleep(1.0)
        self.r.expect(len(self.s.top_windows(pid)) == 1,
                      "the save with a word of the list showed the Validation window")
        self.r.shot("picklist-saved")

    def batch_edit(self):
        """Edit > Batch Edit... on the first of a few records (a search's in
        a large database) opens it for a batch edit; a word typed at the
        caret and File > Save Record save it and show the Batch Edit dialog
        ("Record 1 of N saved"), whose &Batch button types the same word
        into every later record and saves it: the dialog goes, the window
        browses again on the last record, and a search for the word within
        them finds all N. The searches are undone afterwards."""
        pid = self.r.client.pid
        count = self.r.session.loaded.get(self.r.client.databases[0])
        self.s.key("ctrl+home")
        time.sleep(0.3)
        entry = (self.browse_tool_text() or "").rsplit(" of ", 1)[-1]
        levels = 0
        if count > 100:
            self.select_word("warfare")
            levels += 1
            self.r.expect(self.until(lambda: (self.browse_tool_text() or "").startswith(
                "Record 1 of ") and self.browse_tool_text() != f"Record 1 of {entry}"),
                          f"the search for warfare selected nothing: {self.browse_tool_text()}")
        shown = self.browse_tool_text() or ""
        total = int(shown.rsplit(" of ", 1)[-1]) if " of " in shown else 0
        self.r.expect(2 <= total <= 60, f"a batch over {shown!r} is not a few records")
        self.settled()
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no menu")
        self.s.key("b")
        self.wait_popups(0, "Batch Edit... left the Edit menu open")
        self.r.expect(self.caret_blinks(), "Batch Edit opened no field for editing")
        self.s.type_text("qbz ")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in a batch edit")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1, timeout=20),
                      "Save Record in a batch edit showed no Batch Edit dialog")
        time.sleep(0.5)
        self.r.shot("batch-edit-saved")
        # The second of the four buttons, &Batch.
        dx, dy, dw, dh = self.s.geometry(self.dialogs()[0])
        self.s.click(dx + int(dw * 0.377), dy + int(dh * 0.76), pause=0.3)
        self.r.expect(self.until(lambda: not self.dialogs(), timeout=60),
                      "the Batch Edit dialog stayed after Batch")
        self.r.expect(self.until(lambda: self.browse_tool_text() == f"Record {total} of {total}",
                                 timeout=30),
                      f"the batch did not end on the last record: {self.browse_tool_text()}")
        self.settled()
        self.r.shot("batch-edit-done")
        self.select_word("qbz")
        levels += 1
        self.r.expect(self.until(lambda: self.browse_tool_text() == f"Record 1 of {total}"),
                      f"a search for the word typed does not find every record of the batch: "
                      f"{self.browse_tool_text()}")
        self.r.expect(len(self.s.top_windows(pid)) == 1, "the batch left a window up")
        self.r.shot("batch-edit-found")
        for _ in range(levels):
            self.s.key("alt+s")
            self.wait_popups(1, "Alt+S opened no menu")
            self.s.key("u")
            self.wait_popups(0, "Undo One Level left the Search menu open")
            time.sleep(0.5)
        self.r.expect(self.until(lambda: self.browse_tool_text() == f"Record 1 of {entry}"),
                      f"Undo One Level did not bring back the records: {self.browse_tool_text()}")

    def replace_all_and_save(self):
        """In edit mode a made-up word typed once into the first field and
        twice into the second; Edit > Replace... opens the Find and Replace
        dialog, the word typed as the find text (which fills the
        replacement box too), a new word as the replacement, "all fields",
        Re&place All: the count is reported, the dialog closes, and File >
        Save Record stores the record, which a search for the new word then
        finds alone."""
        pid = self.r.client.pid
        self.r.expect(self.caret_blinks(), "no caret blinks in the edited field")
        self.s.type_text(" wqj ")
        lines = self.text_lines()
        self.r.expect(len(lines) >= 2, f"the record shows {len(lines)} lines of text")
        self.s.click(self.record_area()[0] + 75, lines[1], pause=0.6)
        self.s.type_text(" wqj wqj ")
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no menu in edit mode")
        self.s.key("e")
        # "E" is also Show Errors' letter: the first press only moves to
        # Replace..., Enter chooses it.
        time.sleep(0.3)
        if self.r.popups():
            self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Edit > Replace... opened no dialog")
        time.sleep(0.5)
        self.s.type_text("wqj")
        self.s.key("tab")
        for _ in range(3):
            self.s.key("backspace")
        self.s.type_text("vkb")
        self.s.key("tab")
        self.s.key("tab")
        self.s.key("down")
        time.sleep(0.3)
        self.r.shot("replace-dialog")
        # Find selects the next match; the preview shows it in dark red
        # among its words.
        dialog = self.dialogs()[0]
        self.s.key("alt+f")
        def dark_red_in_dialog():
            x, y, width, height = self.s.geometry(dialog)
            grab = self.s.grab(x, y, width, height)
            return any(grab.pixel(i, j) == (0xC0, 0, 0)
                       for j in range(0, grab.height) for i in range(0, grab.width))
        self.r.expect(self.until(dark_red_in_dialog),
                      "after Find the preview shows no match in dark red")
        self.r.shot("replace-preview")
        self.s.key("alt+p")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 2),
                      "Replace All reported no count")
        self.r.shot("replace-count")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "the count's message and the dialog did not close")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu in edit mode")
        self.s.key("s")
        toolbar = self.edit_toolbar
        self.r.expect(self.until(lambda: self.s.grab(*toolbar[0]).differing(toolbar[1]) == 0,
                                 timeout=20),
                      "after Save Record the toolbar does not show browse mode's buttons")
        self.r.expect(len(self.s.top_windows(pid)) == 1, "Save Record put up a window")
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("s")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Select... opened no Search dialog")
        time.sleep(0.5)
        self.s.type_text("vkb")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Enter did not close the Search dialog")
        self.r.expect(self.until(lambda: self.browse_tool_text() == "Record 1 of 1"),
                      f"the saved record does not hold the new word: {self.browse_tool_text()}")
        self.r.shot("replace-saved")

    def designer_area(self):
        """The designer's canvas inside the frame, clear of the rulers."""
        x, y, width, height = self.record_area()
        return (x + 40, y + 40, width - 60, height - 60)

    def designer_copy_paste(self):
        """Edit > Format > Edit... opens the designer over the record window;
        a click on a layout object (a field) selects it, Edit > Copy copies
        it, a right click on an empty spot and the menu's Paste open Paste
        Fields, where the name COPY typed makes it a new field put at the
        spot, and Edit > Undo takes it away again. Quit without saving
        closes the designer."""
        self.close_menus()
        records = self.settled()
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no menu")
        self.s.key("f")
        self.wait_popups(2, "F opened no Format submenu")
        self.s.key("e")
        self.r.expect(self.until(lambda: not self.r.popups() and
                                 self.grab_records().differing(records) > 0, timeout=20),
                      "Edit > Format > Edit... showed no designer")
        time.sleep(1.0)
        area = self.designer_area()
        canvas = self.s.grab(*area)
        # The first dark pixel, row by row: a layout object's text or frame.
        hit = None
        for j in range(0, canvas.height, 2):
            for i in range(0, canvas.width, 2):
                if sum(canvas.pixel(i, j)) < 200:
                    hit = (i, j)
                    break
            if hit:
                break
        self.r.expect(hit is not None, "the designer's canvas shows no object")
        self.r.shot("designer-opened")
        self.s.click(area[0] + hit[0], area[1] + hit[1], pause=0.4)
        self.r.expect(self.until(lambda: self.s.grab(*area).differing(canvas) > 0),
                      "a click on the object did not select it (no handles drawn)")
        self.r.shot("designer-selected")
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no designer Edit menu")
        self.s.key("c")
        self.wait_popups(0, "Copy left the Edit menu open")
        # An empty spot in the lower half of the canvas to paste at.
        shown = self.s.grab(*area)
        spot = None
        for fy in (0.6, 0.7, 0.8, 0.5):
            for fx in (0.2, 0.4, 0.6):
                px, py = int(shown.width * fx), int(shown.height * fy)
                if shown.crop(px, py, 160, 40).colours() <= 2:
                    spot = (px, py)
                    break
            if spot:
                break
        self.r.expect(spot is not None, "the canvas has no empty spot to paste at")
        before = shown.crop(spot[0], spot[1], 160, 40)
        self.s.click(area[0] + spot[0] + 2, area[1] + spot[1] + 2, button=3, pause=0.4)
        menus = self.wait_popups(1, "a right click on the canvas opened no menu")
        mx, my, mwidth, mheight = self.s.geometry(menus[0])
        # Cut, Copy, Paste, Paste Appearance, a separator, two more.
        self.s.click(mx + mwidth // 2, my + int(mheight / 6.4 * 2.5), pause=0.4)
        self.wait_popups(0, "the canvas menu stayed open after Paste")
        # The copied field is this format's own: Paste Fields refuses it
        # under its name, and a new name makes it a new field.
        self.r.expect(self.until(lambda: self.titled("Paste Fields"), timeout=10),
                      "Paste of a field opened no Paste Fields dialog")
        time.sleep(0.4)
        self.r.shot("designer-paste-fields")
        self.s.key("tab")
        self.s.key("tab")
        self.s.key("ctrl+a")
        self.s.type_text("copy")
        self.s.key("enter", pause=0.4)
        if self.titled("Paste Fields"):
            dialog = self.titled("Paste Fields")[0]
            dx, dy, dwidth, dheight = self.s.geometry(dialog)
            self.s.click(dx + int(dwidth * 226 / 260), dy + int(dheight * 14 / 150), pause=0.4)
        self.r.expect(self.until(lambda: not self.titled("Paste Fields"), timeout=10),
                      "the Paste Fields dialog refused the new name COPY")

        def spot_now():
            return self.s.grab(*area).crop(spot[0], spot[1], 160, 40)
        self.r.expect(self.until(lambda: spot_now().differing(before) > 0),
                      "Paste put nothing at the right-clicked spot")
        self.r.shot("designer-pasted")
        self.s.key("alt+e")
        self.wait_popups(1, "Alt+E opened no designer Edit menu")
        self.s.key("u")
        self.r.expect(self.until(lambda: spot_now().differing(before) == 0),
                      "Edit > Undo did not take the pasted copy away")
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no designer File menu")
        self.s.key("q")
        self.r.expect(self.until(lambda: self.grab_records().differing(records) == 0, timeout=20),
                      "File > Quit without saving did not bring the record window back")

    def gallery(self):
        return os.path.join(self.r.session.build, "tools/ui-gallery/ui-gallery")

    def gallery_picture(self, name):
        folder = self.r.shots or self.r.session.dir
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name + ".png")

    def designer_copy_between_processes(self):
        """Two designer processes on this X server: `ui-gallery designer
        DATABASE FILE.png --copy` selects every object of a designer that
        views the format, copies them from the Edit menu and holds the
        clipboard; `ui-gallery designer DATABASE FILE.png --paste` pastes
        what the clipboard holds into a new format, saves it as "Pasted" and
        counts the items the engine stored, then takes the clipboard over,
        which lets the first process end."""
        cards = self.r.session.sample_cards(CARDS, name="copied")
        said = os.path.join(self.r.session.dir, "copy-process.out")
        with open(said, "w", encoding="utf-8") as out:
            copier = subprocess.Popen([self.gallery(), "designer", cards,
                                       self.gallery_picture("designer-copy-process"), "--copy"],
                                      env=self.r.session.env, stdout=out,
                                      stderr=subprocess.STDOUT)
        try:
            def copier_said():
                with open(said, encoding="utf-8", errors="replace") as text:
                    return text.read()
            self.r.expect(self.until(lambda: "copied:" in copier_said() or
                                     copier.poll() is not None, timeout=60),
                          "the copying designer did not start")
            self.r.expect("copied: 4 objects" in copier_said(),
                          "the copying designer copied nothing:\n" + copier_said())
            self.r.shot("designer-copy-held")
            pasted = subprocess.run([self.gallery(), "designer", cards,
                                     self.gallery_picture("designer-paste-process"), "--paste"],
                                    env=self.r.session.env, capture_output=True, text=True,
                                    timeout=120)
            report = pasted.stdout + pasted.stderr
            self.r.expect("clipboard offers: application/x-norvane-norvane%20format%20definition"
                          in report, "the second process saw no layout on the clipboard:\n"
                          + report)
            self.r.expect(pasted.returncode == 0 and 'stored "Pasted" holds 4 items' in report,
                          "the pasted format was not stored with its objects:\n" + report)
            self.r.expect(copier.wait(timeout=30) == 0,
                          "the copying process did not hear its clipboard taken:\n"
                          + copier_said())
        finally:
            if copier.poll() is None:
                copier.kill()
                copier.wait()

    def specify_database_and_field_pick(self):
        """`ui-gallery designer DATABASE FILE.png --pick` on this X server: the
        "Specify Database and Field" dialog over the record window, its field
        chooser's button starts a pick, the pointer over the record window's
        first field outlines it (the picture), a click there fills the chooser
        with the field's name, and OK gives the name with the own database."""
        cards = self.r.session.sample_cards(CARDS, name="picked")
        picked = subprocess.run([self.gallery(), "designer", cards,
                                 self.gallery_picture("specify-database-and-field-pick"),
                                 "--pick"],
                                env=self.r.session.env, capture_output=True, text=True,
                                timeout=120)
        report = picked.stdout + picked.stderr
        self.r.expect("outlined during the pick: a field" in report,
                      "the pointer over the record window outlined no field:\n" + report)
        self.r.expect(picked.returncode == 0 and
                      'the chooser holds: "Title"; the list text: "Title ."' in report,
                      "the click did not put the field into the chooser:\n" + report)

    def close_record_window(self):
        self.s.click(*self.corner_button("close"))
        self.r.expect(self.until(lambda: self.grab_records().colours() <= 2, timeout=10),
                      "the close button did not close the record window")
        self.s.key("alt+f")
        self.wait_popups(1, "with no record window Alt+F opened no menu")
        self.close_menus()

    def toolbar_columns(self):
        """The frame's toolbar band below the menu bar (its top and height)
        and, column by column, whether it shows something other than button
        face."""
        x, y, width, height = self.r.frame_geometry()
        top = y + self.bar_height
        band = (self.area_top - top - 2) if self.area_top else 24
        grab = self.s.grab(x, top, width, band)
        face = grab.pixel(width - 4, 4)
        drawn = [any(grab.pixel(column, row) != face for row in range(5, band - 5))
                 for column in range(width - 8)]
        return grab, top, band, drawn

    def toolbar_band(self):
        """The frame's toolbar band, and how many of its columns show
        something other than button face."""
        grab, _, _, drawn = self.toolbar_columns()
        return grab, sum(drawn)

    def open_customise(self, letter, what):
        """Tools > Toolbar... (letter t) or Special Menu... (m): its
        Customise dialog, once it is up."""
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key(letter)
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      f"Tools > {what}... opened no dialog")
        time.sleep(0.5)

    def customise_ok(self, what):
        """OK at the Customise dialog's bottom right, left of Cancel (both
        dialogs are 340 x 294 units)."""
        left, top, width, height = self.s.geometry(self.dialogs()[0])
        self.s.click(left + width * 254 // 340, top + height * 281 // 294)
        self.r.expect(self.until(lambda: not self.dialogs()),
                      f"OK did not close the Customise {what} dialog")

    def customise_toolbar(self):
        """With no database open, Tools > Toolbar... opens the Customise
        Toolbar dialog; Add puts a new button after the first and OK gives
        the frame's toolbar that button."""
        before, filled = self.toolbar_band()
        self.open_customise("t", "Toolbar")
        self.r.shot("customise-toolbar")
        self.s.key("alt+a")
        time.sleep(0.5)
        self.r.shot("customise-toolbar-added")
        self.customise_ok("Toolbar")
        self.r.expect(self.until(lambda: self.toolbar_band()[1] > filled, timeout=5),
                      "the frame's toolbar did not get the added button")
        self.r.shot("toolbar-customised")

    def macro_button_plays(self):
        """Tools > Toolbar..., Add, "Play a macro" and "Select Macro..." with
        a macro file's path typed and Select: the new button (the second,
        after Open) plays that macro; OK puts it on the frame's toolbar and
        a click on it plays the macro, whose message box shows."""
        path = os.path.join(self.r.session.env["HOME"], "button-macro.qvs")
        with open(path, "w") as out:
            out.write('MsgBox "Played by its button", 0, "Button played"\r\n')
        self.open_customise("t", "Toolbar")
        self.s.key("alt+a")
        time.sleep(0.3)
        self.s.key("alt+m")
        time.sleep(0.5)
        left, top, width, height = self.s.geometry(self.dialogs()[0])
        # Select Macro... beside the action radios.
        self.s.click(left + width * 296 // 340, top + height * 253 // 294)
        self.r.expect(self.until(lambda: self.titled("Select Macro")),
                      "Select Macro... opened no Select Macro dialog")
        time.sleep(0.5)
        chooser = self.titled("Select Macro")[0]
        cleft, ctop, cwidth, cheight = self.s.geometry(chooser)
        self.s.click(cleft + cwidth * 144 // 302, ctop + cheight * 11 // 212)
        time.sleep(0.3)
        self.s.type_text(path)
        time.sleep(0.3)
        self.r.shot("select-macro")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.titled("Select Macro")),
                      "Select did not close the Select Macro dialog")
        time.sleep(0.5)
        self.r.shot("customise-toolbar-macro")
        # The list scrolls only up and down: along its foot its rows show
        # white, where a sideways scroll bar would lie grey across it.
        band_left = left + width * 60 // 340
        foot = top + height * 168 // 294
        band = self.s.grab(band_left, foot - 8, width * 140 // 340, 5)
        white = max(sum(1 for x in range(band.width) if band.pixel(x, y) == (255, 255, 255))
                    for y in range(band.height))
        self.r.expect(white * 3 >= band.width,
                      f"the Toolbar dialog's list shows a sideways scroll bar ({white} of"
                      f" {band.width} pixels white along its foot)")
        self.customise_ok("Toolbar")
        time.sleep(0.5)
        # Runs of buttons, drawn with their borders: Open, the new button
        # and the one the step before added; then the four macro buttons,
        # which give the width of one.
        _, top, band, drawn = self.toolbar_columns()
        runs, start = [], None
        for column, shows in enumerate(drawn + [False]):
            if shows and start is None:
                start = column
            elif not shows and start is not None:
                runs.append((start, column))
                start = None
        self.r.expect(len(runs) >= 2, f"the toolbar shows {len(runs)} runs of buttons")
        pitch = (runs[1][1] - runs[1][0]) / 4
        self.r.expect(abs((runs[0][1] - runs[0][0]) - 3 * pitch) < 4,
                      f"the first run of buttons is not three buttons wide: {runs[:2]}")
        x = self.r.frame_geometry()[0]
        self.s.click(x + runs[0][0] + int(1.5 * pitch), top + band // 2)
        self.r.expect(self.until(lambda: self.titled("Button played"), timeout=30),
                      "a click on the new button did not play its macro")
        time.sleep(0.3)
        self.r.shot("macro-button-played")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.titled("Button played")),
                      "Enter did not close the macro's message box")
        self.settled()

    def customise_special_menu(self):
        """Tools > Special Menu... opens the Customise Special Menu dialog
        with its menu preview button; Cancel closes it."""
        self.open_customise("m", "Special Menu")
        self.r.shot("customise-special-menu")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Customise Special Menu dialog")

    def special_menu_added(self):
        """With no database open, Tools > Special Menu..., Add, a text and
        OK put a Special menu into the bar before its last menu; Alt+P
        opens it with the entry drawn by the frame, Escape closes it."""
        self.open_customise("m", "Special Menu")
        self.s.key("alt+a")
        time.sleep(0.3)
        # Add leaves the focus in the entry's text.
        self.s.type_text("Play")
        time.sleep(0.3)
        self.r.shot("customise-special-menu-added")
        self.customise_ok("Special Menu")
        time.sleep(0.5)
        self.s.key("alt+p")
        popups = self.wait_popups(1, "Alt+P opened no Special menu")
        px, py, pw, ph = self.s.geometry(popups[0])
        self.r.expect(ph >= 12, f"the Special menu is {ph} pixels high")
        self.r.expect(px > self.r.frame_geometry()[0] + 60,
                      "the Special menu opened at the bar's start, not before its last menu")
        time.sleep(0.3)
        self.r.shot("special-menu")
        self.close_menus()

    @staticmethod
    def mark_pixels(grab):
        """The pixels of the own mark's body colour (184, 128, 0) in a grab."""
        count = 0
        for y in range(grab.height):
            for x in range(grab.width):
                r, g, b = grab.pixel(x, y)
                if abs(r - 184) < 6 and abs(g - 128) < 6 and b < 6:
                    count += 1
        return count

    def bind_keyboard_shortcut(self):
        """With a record window active, Tools > Keyboard... opens the
        keyboard shortcut editor; Add opens the Enter Keystroke dialog,
        which Ctrl+Shift+K ends with the new row's keystroke (in the
        contexts of the row it was added after: the last, F12, viewing and
        editing records); the command list gives it Browse, Go to Record,
        and OK stores it for this computer."""
        self.s.key("alt+t")
        self.wait_popups(1, "Alt+T opened no menu")
        self.s.key("k")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Tools > Keyboard... opened no dialog")
        time.sleep(0.5)
        self.r.shot("keyboard-shortcuts")
        left, top, width, height = self.s.geometry(self.dialogs()[0])
        self.s.key("alt+a")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 2),
                      "Add opened no Enter Keystroke dialog")
        time.sleep(0.5)
        self.r.shot("enter-keystroke")
        self.s.key("ctrl+shift+k")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+Shift+K did not end the Enter Keystroke dialog")
        time.sleep(0.5)
        # The command list on the action page: "(do nothing)" first, then
        # Browse, Go to Record.
        self.s.click(left + width * 170 // 340, top + height * 213 // 288)
        popups = self.wait_popups(1, "the command list did not drop down")
        x, y, list_width, _ = self.s.geometry(popups[0])
        self.r.shot("keyboard-command-list")
        self.s.click(x + list_width // 3, y + 31)
        self.r.expect(self.until(lambda: not self.r.popups()),
                      "a click on Browse, Go to Record did not close the command list")
        time.sleep(0.5)
        self.r.shot("keyboard-shortcut-bound")
        # "Don't let this keystroke definition be overridden" ticked puts
        # the program's mark (bitmap 130, a padlock) beside the row's level;
        # unticked, the mark goes again.
        list_area = (left, top, width * 270 // 340, height * 170 // 288)
        self.s.key("alt+o")
        self.r.expect(self.until(lambda: self.mark_pixels(self.s.grab(*list_area)) > 0),
                      "the definition that may not be overridden shows no mark in its row")
        self.r.shot("keyboard-shortcut-marked")
        self.s.key("alt+o")
        self.r.expect(self.until(lambda: self.mark_pixels(self.s.grab(*list_area)) == 0),
                      "the mark stayed after the box was unticked")
        # OK at the dialog's bottom right, left of Cancel.
        self.s.click(left + width * 254 // 340, top + height * 277 // 288)
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "OK did not close the keyboard shortcut editor")
        self.settled()

    def toolbar_height(self):
        """The toolbar's height below the menu bar: the longest run of button
        face down a column from its top (a gap between buttons runs down the
        whole toolbar; the more button's arrow may stand at the right edge)."""
        x, y, width, height = self.r.frame_geometry()
        top = y + self.bar_height
        grab = self.s.grab(x, top, width, 160)
        face = grab.pixel(width - 4, 2)
        longest = 0
        for column in range(2, width - 2, 3):
            if grab.pixel(column, 2) != face:
                continue
            bottom = 2
            while bottom < grab.height - 1 and grab.pixel(column, bottom) == face:
                bottom += 1
            longest = max(longest, bottom)
        return longest

    def open_options(self):
        """File > Options... (the entry above Exit, whose letter Open shares)
        opens the Norvane Options sheet."""
        self.s.key("alt+f")
        self.wait_popups(1, "Alt+F opened no menu")
        self.s.key("up")
        self.s.key("up")
        self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "File > Options... opened no window")
        sheet = self.dialogs()[0]
        self.r.expect(self.s.title(sheet) == "Norvane Options",
                      f"File > Options... opened {self.s.title(sheet)!r}")
        time.sleep(0.5)
        return sheet

    def click_larger_buttons(self):
        """A click on the General page's third box, Larger toolbar buttons
        (the sheet's client area is 472 by 352 pixels)."""
        left, top, width, height = self.s.geometry(self.dialogs()[0])
        self.s.click(left + width * 27 // 472, top + height * 93 // 352)
        time.sleep(0.3)

    def options_larger_buttons(self):
        """File > Options... opens on the General page with the focus on its
        switches; a click ticks Larger toolbar buttons, Ctrl+Shift+Tab turns to the last page, Log, and
        Enter (OK) closes the sheet: the toolbar's buttons are twice as
        high at once."""
        self.toolbar_before = self.toolbar_height()
        self.open_options()
        self.r.shot("options-general")
        self.click_larger_buttons()
        self.r.shot("options-general-larger-buttons")
        self.s.key("ctrl+shift+Tab")
        time.sleep(0.5)
        self.r.shot("options-log")
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()), "Enter did not close the sheet")
        self.r.expect(self.until(lambda: self.toolbar_height() > self.toolbar_before * 3 // 2),
                      f"the toolbar did not grow: {self.toolbar_before} pixels, then"
                      f" {self.toolbar_height()}")
        self.toolbar_larger = self.toolbar_height()
        self.r.shot("options-larger-toolbar")
        self.settled()

    def options_kept_after_restart(self):
        """After the restart the toolbar still has the larger buttons; File >
        Options..., the box cleared and OK make them small again."""
        self.r.expect(self.until(lambda: self.toolbar_height() == self.toolbar_larger),
                      f"after the restart the toolbar is {self.toolbar_height()} pixels high,"
                      f" not {self.toolbar_larger}")
        self.r.shot("options-after-restart")
        self.open_options()
        self.click_larger_buttons()
        self.s.key("enter")
        self.r.expect(self.until(lambda: not self.dialogs()), "Enter did not close the sheet")
        self.r.expect(self.until(lambda: self.toolbar_height() == self.toolbar_before),
                      f"the toolbar is {self.toolbar_height()} pixels high, not"
                      f" {self.toolbar_before} again")
        self.settled()
        self.measure_toolbar()

    def bound_shortcut_after_restart(self):
        """After the restart Ctrl+Shift+K over the record window opens the
        Go to Record dialog; Escape closes it."""
        self.s.key("ctrl+shift+k")
        self.r.expect(self.until(lambda: len(self.dialogs()) == 1),
                      "Ctrl+Shift+K opened no Go to Record dialog after the restart")
        time.sleep(0.5)
        self.r.shot("bound-shortcut-after-restart")
        self.s.key("esc")
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "Escape did not close the Go to Record dialog")

    def close_frame(self):
        x, y, width, height = self.r.frame_geometry()
        extents = self.r.frame().get_full_property(self.s.atom("_NET_FRAME_EXTENTS"), 0)
        top = extents.value[2]
        self.s.click(x + width - 10, y - top // 2)
        code = self.r.client.wait_exit(timeout=30)
        self.r.expect(code is not None, "the frame's close button did not end the client")
        self.r.expect(code == 0, f"the client ended with exit code {code}")
        self.r.expect("Norvane has shut down." in self.r.session.log_text(),
                      "the trace log does not say the client shut down")

    def history_printed(self):
        """Search > History of Selections, then Print... and OK with Shift
        held: the font dialog comes before printing, Enter keeps the font,
        and the private queue writes the history's PDF."""
        if self.cups is None:
            print("no private print queue: the history is not printed", flush=True)
            return
        before = self.cups.printed()
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("h")
        self.r.expect(self.until(lambda: self.titled("History")),
                      "History of Selections opened no History window")
        history = self.titled("History")[0]
        x, y, width, height = self.s.geometry(history)
        self.s.key("alt+p")
        self.r.expect(self.until(lambda: self.titled("Print History of Selections")),
                      "Print... opened no print dialog")
        time.sleep(0.5)
        self.r.shot("history-print-dialog")
        self.s.key("shift+enter")
        self.r.expect(self.until(lambda: self.titled("Font"), timeout=20),
                      "OK with Shift held showed no font dialog")
        time.sleep(0.5)
        self.r.shot("history-font-dialog")
        self.s.key("enter")
        self.r.expect(self.until(lambda: len(self.cups.printed()) > len(before), timeout=90),
                      "the private queue wrote no PDF of the history")
        printed = [p for p in self.cups.printed() if p not in before][0]
        time.sleep(1.0)  # the driver may still be writing it
        text = subprocess.run(["pdftotext", printed, "-"], capture_output=True, text=True,
                              check=False).stdout
        # The queue's driver keeps the glyphs but not their letters (as for
        # the printed record): the words are counted, the texts are the
        # unit tests' to read.
        self.r.expect(len(text.split()) >= 3,
                      f"the printed history reads back nearly empty: {printed}")
        print(f"printed history: {' '.join(text.split())[:120]}", flush=True)
        self.s.key("esc")
        if not self.until(lambda: not self.dialogs(), timeout=3.0):
            self.s.click(x + width - 40, y + height - 20)
        self.r.expect(self.until(lambda: not self.dialogs()), "the History window stayed open")
        area = self.record_area()
        self.s.click(area[0] + 40, area[1] + 20)
        self.settled()

    def history_lines(self):
        lines = [line for line in self.r.session.log_text().splitlines()
                 if "History window: " in line]
        return lines[-1].split("History window: ", 1)[1].split(" | ") if lines else []

    def history_of_selections(self):
        """A second search after the first, then Search > History of
        Selections: the History window lists both searches, each above the
        line of the level it made."""
        count = self.r.session.loaded.get(self.r.client.databases[0])
        word = "games" if count > 100 else "austen"
        self.select_word(word)

        def two_searches():
            lines = self.history_lines()
            return sum(1 for line in lines if line.startswith("Select ")) >= 2 and \
                lines[-1].startswith("Level 2: ")
        self.r.expect(self.until(two_searches),
                      f"the history did not list two searches: {self.history_lines()}")
        self.s.key("alt+s")
        self.wait_popups(1, "Alt+S opened no menu")
        self.s.key("h")
        self.r.expect(self.until(lambda: any(self.s.title(w) == "History"
                                             for w in self.dialogs())),
                      "History of Selections opened no History window")
        time.sleep(0.5)
        self.r.shot("history-of-selections")
        history = [w for w in self.dialogs() if self.s.title(w) == "History"][0]
        x, y, width, height = self.s.geometry(history)
        self.s.key("esc")
        if not self.until(lambda: not self.dialogs(), timeout=3.0):
            # Escape went to the frame: the Close button at the window's
            # bottom right.
            self.s.click(x + width - 40, y + height - 20)
        self.r.expect(self.until(lambda: not self.dialogs()),
                      "the History window stayed open")
        # Back to work in the record window, with a click on its records.
        area = self.record_area()
        self.s.click(area[0] + 40, area[1] + 20)
        self.settled()


def run_suite(runner, database):
    cups = private_cups.start()
    try:
        run_suite_on(runner, database, cups)
    finally:
        if cups is not None:
            cups.close()


def run_suite_on(runner, database, cups):
    runner.start_client(database, extra_env=cups.env if cups is not None else None)
    road = Road(runner)
    road.cups = cups
    steps = [
        ("open the database into a record window", road.opened),
        ("the first start's launcher question made both launchers and the file types known",
         road.launchers_made),
        ("the status line reads Record 1 of N and follows the browse keys", road.status_line),
        ("Alt+F opens the File menu, Escape closes it", road.open_menu_by_alt_letter),
        ("the toolbar shows its runs of buttons below the menu bar", road.toolbar_shown),
        ("the record faces are painted whole: the current one's frame closed, each face filled"
         " to its edges, the window's background around them and below the last",
         road.faces_painted_whole),
        ("Alt alone opens the first menu", road.open_menu_by_alt),
        ("F10 opens the first menu", road.open_menu_by_f10),
        ("a click on File opens and closes its menu", road.open_menu_by_click),
        ("arrow keys walk the open menu", road.walk_menus),
        ("Alt+S opens Search, its Browse submenu and Go to Record by their letters",
         road.search_menu),
        ("the band at the foot says what the highlighted menu entry does", road.menu_help_line),
        ("a greyed menu entry's reason shows in dark red, then its explanation",
         road.menu_reason),
        ("Ctrl+G opens Go to Record through the window's keyboard map",
         road.go_to_record_by_key),
        ("Go to Record keeps its size under the window manager's resizing drag",
         road.fixed_dialog_size),
        ("Search > Select... opens the Search dialog, Escape closes it", road.search_dialog),
        ("keys without a use change nothing", road.keys_without_use),
        ("a click on the toolbar's Tag button tags the record and a second untags it",
         road.toolbar_tag),
        ("the mouse on a greyed toolbar button shows its tip", road.toolbar_tip),
        ("a narrow frame puts the last buttons behind the more button", road.toolbar_more),
        ("Page Down, Ctrl+End and Ctrl+Home browse", road.browse),
        ("Search > Tag > Tag Rest of Selection tags the records from the current one on,"
         " Untag Rest of Selection takes the tags off", road.tag_rest_from_menu),
        ("Search > Keep > Keep This Selection... takes a name and keeps the selection",
         road.keep_dialog),
        ("Tools > Management > Deduplicate... opens the Deduplicate dialog, Add chooses a"
         " field, Escape closes it", road.deduplicate_dialog),
        ("Tools > Manage Macros... opens the Macros dialog on Manage with the four top nodes,"
         " Escape closes it", road.macros_manage_tab),
        ("Tools > Play Macro... plays the macro file typed on the Play tab", road.macros_play_tab),
        ("Tools > Manage Macros..., a macro and Edit: the Edit Macro dialog saves a changed"
         " script into its file", road.macros_edit_from_manage),
        ("Tools > Recording > Save Recorded Macro... opens the editor on the recorded script,"
         " Save... names it in Save Macro: \"My_Test \" is saved as \"My Test\"",
         road.recorded_macro_saved),
        ("Tools > Management > Download > Database... asks for the local file; the engine's"
         " refusal shows as an error and leaves no file", road.download_refused),
        # Before the imports, which add records after the last one.
        ("File > Export... writes the records through the wizard's form, fields and file"
         " pages to a comma-separated file, from the last record onwards", road.export_to_file),
        ("File > Import > From File... reads a comma-separated file through the wizard's"
         " mapping page, and the window counts the new records", road.import_from_file),
        ("File > Import > From External Database... reads a table through a data link file,"
         " the mapping page and Finish, and the window counts the new records",
         road.import_from_database),
    ]
    if cups is not None:
        # Printing needs a printer: the private queue.
        steps += [
            ("File > Print Preview opens the preview with the first page of records",
             road.print_preview),
            ("File > Print... prints one record to the queue, whose PDF reads back",
             road.print_one_record),
            ("File > Printer Settings... opens the sheet; Landscape and OK are kept for the"
             " window, Reset All gives the format's settings back", road.printer_settings),
        ]
    steps += [
        ("the record window restored, resized and maximised", road.restore_resize_maximise),
        ("a Ctrl+drag of the title bar opens a new window on the same records",
         road.new_window_by_ctrl_drag),
        ("Window > New Window opens a copy whose tags are the first window's",
         road.new_window_by_menu),
        ("the record window minimised and maximised again", road.minimise_and_back),
        ("the frame resized", road.frame_resized),
        ("Search > Select... with a word and Enter selects its records", road.search_select),
        ("Search > Undo One Level shows all records again", road.undo_level_from_menu),
        ("Search > Select... with Enter and Page Down typed ahead: every card of the page is"
         " painted once the keys are taken", road.keys_typed_ahead_of_a_search),
        ("Tools > Record Macro... shows the Recording... window beside the frame, a search"
         " is recorded, the Tools menu holds the Recording submenu, Cancel stops",
         road.record_a_search),
        ("Search > Relational > Select... in a new window offers the first as the source",
         road.relational_between_windows),
        ("the Sequence button opens the Sequence dialog, Field and Enter sort the selection",
         road.sequence_dialog),
        ("Ctrl+O opens a second database in a window of its own, Ctrl+F4 closes it",
         road.open_by_file_menu),
        ("a database with two profiles: Other profiles... opens Select Profile, a double click"
         " on the second goes to its password, and Enter opens with that profile",
         road.select_profile_by_double_click),
        ("norvane3 started again with a database hands it to the running client and ends;"
         " Ctrl+F4 closes its window", road.second_start_hands_over),
        ("Ctrl+E opens the current record for editing: the toolbar changes to edit mode's",
         road.edit_record_by_key),
        ("Shift+F7 highlights dubious spellings: a misspelt word typed gets a wavy mark,"
         " Quit without Saving drops it",
         road.spelling_mark),
        ("Ctrl+E opens the record for editing once more", road.edit_record_by_key),
        ("in edit mode a caret blinks in the field and typed letters go there",
         road.edit_caret_and_typing),
        ("File > Save Record saves what was typed and goes back to browsing",
         road.save_record_from_menu),
        ("a double click on a field starts editing with the caret at the click",
         road.edit_at_double_click),
        ("a drag over the edited field's text selects it", road.select_by_dragging),
        ("the field's first word dragged past its text moves to its end",
         road.drag_selection_to_field_end),
        ("File > Quit without Saving drops the edit", road.quit_without_saving),
        ("Edit > Copy Record puts the record on the clipboard as lines xclip reads",
         road.copy_record),
        ("Ctrl+E opens the record for editing to paste", road.edit_record_by_key),
        ("text put by xclip pastes into the edited field with Shift+Insert",
         road.paste_from_xclip),
        ("an .rtf file put by xclip pastes as its plain text", road.paste_rtf_from_xclip),
        ("File > Quit without Saving drops the pastes", road.quit_without_saving),
        ("Ctrl+E opens the record again for editing", road.edit_record_by_key),
        ("a word outside the field's list refused on Save Record: the Validation window shows",
         road.validation_refuses_save),
        ("Shift+F10 opens the edited field's menu at the caret with its picklist words",
         road.keyboard_context_menu),
        ("F4 drops the field's picklist, a word chosen from it is saved",
         road.picklist_chosen_and_saved),
        ("Edit > Batch Edit..., a word typed, Save Record and the dialog's Batch type it into"
         " every record", road.batch_edit),
        ("a click on the second record makes it the current one", road.click_second_record),
        ("a second search, then Search > History of Selections lists both",
         road.history_of_selections),
        ("History of Selections, Print... with Shift held: the font dialog, then the"
         " history printed to the queue", road.history_printed),
        ("Ctrl+E opens the current record for editing", road.edit_record_by_key),
        ("Edit > Replace... with Replace All changes a word in two fields, the record saved"
         " holds the new word",
         road.replace_all_and_save),
        ("Tools > Keyboard... binds Ctrl+Shift+K to Browse, Go to Record for this computer;"
         " ticking Don't let it be overridden shows the mark in its row",
         road.bind_keyboard_shortcut),
        ("File > Options... on General ticks Larger toolbar buttons, the Log page looked at,"
         " OK: the toolbar's buttons grow at once", road.options_larger_buttons),
        ("a second database opened, the frame closed and the client started again:"
         " both windows come back, the second maximised, the searched one at its level with"
         " its tag", road.workspace_comes_back),
        ("after the restart Ctrl+Shift+K opens the Go to Record dialog",
         road.bound_shortcut_after_restart),
        ("after the restart the toolbar keeps its larger buttons; File > Options... makes them"
         " small again", road.options_kept_after_restart),
        ("Tools > Management > User Profiles... on a database without profiles: the master"
         " profile made in New Profile, OK saves it", road.user_profiles),
        ("the designer opened from the record window: an object selected, copied and pasted"
         " at a right-clicked spot, Undo takes the copy away", road.designer_copy_paste),
        ("a layout copied in one designer process is pasted into a new format in another"
         " and saved: the engine's stored format holds the objects",
         road.designer_copy_between_processes),
        ("Specify Database and Field: the chooser's button and a click on a field of the"
         " record window fill the chooser with that field's name",
         road.specify_database_and_field_pick),
        ("the record window closed by its close button", road.close_record_window),
        ("Tools > Toolbar... with no database: Add and OK give the toolbar a new button",
         road.customise_toolbar),
        ("Tools > Toolbar..., Add, Play a macro and Select Macro... with a macro chosen: OK"
         " puts the button on the toolbar and a click on it plays the macro",
         road.macro_button_plays),
        ("Tools > Special Menu... opens its dialog, Escape closes it", road.customise_special_menu),
        ("Tools > Special Menu..., Add, a text and OK put a Special menu into the bar,"
         " Alt+P opens it", road.special_menu_added),
    ]
    # UIDRIVE_ONLY=a,b keeps the first step and those whose names hold a or b
    # (for working on a few steps; the suite runs them all).
    only = [key for key in os.environ.get("UIDRIVE_ONLY", "").split(",") if key]
    if only:
        steps = steps[:1] + [step for step in steps[1:] if any(key in step[0] for key in only)]
    for name, action in steps:
        runner.step(name, action)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_needs_rebuild(runner, database):
    """A database the engine was killed in opens with the rebuild message,
    once, over its record window; OK leaves the records shown."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    screen = runner.screen

    def box_shown():
        windows = screen.top_windows(runner.client.pid)
        runner.expect(road.until(lambda: len(screen.top_windows(runner.client.pid)) == 2,
                                 timeout=30),
                      f"no message box came up ({len(windows)} windows)")
        runner.shot("needs-rebuild")

    def box_confirmed():
        screen.key("enter")
        runner.expect(road.until(lambda: len(screen.top_windows(runner.client.pid)) == 1),
                      "Enter did not close the message box")
        runner.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing after the message")
        time.sleep(1.0)
        runner.expect(len(screen.top_windows(runner.client.pid)) == 1,
                      "the message came up a second time")
        runner.shot("needs-rebuild-confirmed")

    runner.step("a database the engine died in tells the user to rebuild it", box_shown)
    runner.step("OK on the message leaves the records shown", box_confirmed)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def sample_palette():
    """The sixteen colours of client-probe make-picture's samples: hues
    around the colour circle."""
    colours = set()
    for i in range(16):
        hue = i * 96
        rise, sector = hue % 256, hue // 256
        colours.add(((255, rise, 0), (255 - rise, 255, 0), (0, 255, rise),
                     (0, 255 - rise, 255), (rise, 0, 255), (255, 0, 255 - rise))[sector])
    return colours


def picture_colours(grab):
    """How many of the samples' colours the grab shows, each by at least
    twenty pixels."""
    palette = sample_palette()
    counts = {}
    for offset in range(0, len(grab.data), 4):
        b, g, r = grab.data[offset], grab.data[offset + 1], grab.data[offset + 2]
        if (r, g, b) in palette:
            counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    return sum(1 for count in counts.values() if count >= 20)


def run_pictures(runner, database):
    """Cards with stored pictures: the picture arrives tile by tile from the
    engine and shows on the record face."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)

    def picture_shown():
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        shown = road.until(lambda: picture_colours(road.grab_records()) >= 8, timeout=30)
        runner.shot("picture-on-face")
        runner.expect(shown, "the record face does not show the stored picture's colours "
                      f"({picture_colours(road.grab_records())} of 16 seen)")

    def picture_through_clipboard():
        """client-probe puts the first card's picture on the clipboard; a
        second process reads it as a PNG file of the picture's size."""
        import os
        import select
        import subprocess

        session = runner.session
        runner.expect(session.picture_names, "the sample's dump named no picture")
        probe = os.path.join(session.build, "tools/client-probe/client-probe")
        copier = subprocess.Popen([probe, "copy-picture", database[:-len(".fil")],
                                   session.picture_names[0]], env=session.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([copier.stdout], [], [], 30)
            said = copier.stdout.readline().strip() if ready else ""
            runner.expect(said == "copied", f"client-probe copy-picture said {said!r}")
            png = os.path.join(session.dir, "pasted.png")
            session.run([probe, "paste-png", png], timeout=60)
            with open(png, "rb") as pasted:
                head = pasted.read(24)
            runner.expect(head[:8] == b"\x89PNG\r\n\x1a\n", "the pasted data is no PNG file")
            size = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
            runner.expect(size == (96, 72), f"the pasted picture is {size[0]} x {size[1]}")
        finally:
            copier.stdin.close()
            copier.wait(timeout=30)

    def colours_near(spot):
        """How many of the samples' colours but pure red (the removal
        cross's) show around spot, each by at least three pixels."""
        grab = road.s.grab(spot[0] - 4, spot[1] - 4, 40, 24)
        palette = sample_palette() - {(255, 0, 0)}
        counts = {}
        for row in range(grab.height):
            for col in range(grab.width):
                colour = grab.pixel(col, row)
                if colour in palette:
                    counts[colour] = counts.get(colour, 0) + 1
        return sum(1 for count in counts.values() if count >= 3)

    def first_picture_spot():
        """The first point of the record face, row by row, that shows one of
        the samples' colours; None when there is none."""
        x, y, width, height = road.record_area()
        grab = road.grab_records()
        palette = sample_palette()
        for row in range(0, grab.height, 4):
            for col in range(0, grab.width, 4):
                if grab.pixel(col, row) in palette:
                    return (x + col, y + row)
        return None

    def toolbar_area():
        frame = runner.frame_geometry()
        bar_top = frame[1] + (road.bar_height or 24)
        return (frame[0], bar_top, frame[2], max(8, (road.area_top or bar_top + 24) - bar_top))

    def picture_deleted_and_pasted():
        """A double click on the card's picture edits its field; Delete marks
        the picture removed (a red cross over it); Edit > Paste pastes the
        picture another process put on the clipboard, which is shown in its
        place; Quit without Saving shows the card's own picture again."""
        import os
        import select
        import subprocess

        spot = first_picture_spot()
        runner.expect(spot is not None, "no picture to double-click on the record face")
        toolbar = toolbar_area()
        browsing = road.s.grab(*toolbar)
        shown = colours_near(spot)
        runner.expect(shown >= 3, f"the picture shows {shown} of its colours")
        road.s.click(*spot)
        road.s.click(*spot, pause=0.3)
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) > 0, timeout=20),
                      "a double click on the picture did not start editing")
        road.s.key("Delete")
        runner.expect(road.until(lambda: colours_near(spot) == 0),
                      "after Delete the field still shows the picture, not its removal cross")
        runner.shot("picture-marked-removed")
        session = runner.session
        probe = os.path.join(session.build, "tools/client-probe/client-probe")
        copier = subprocess.Popen([probe, "copy-picture", database[:-len(".fil")],
                                   session.picture_names[0]], env=session.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([copier.stdout], [], [], 30)
            said = copier.stdout.readline().strip() if ready else ""
            runner.expect(said == "copied", f"client-probe copy-picture said {said!r}")
            road.s.key("alt+e")
            road.wait_popups(1, "Alt+E opened no menu in edit mode")
            road.s.key("p")  # Pick shares the letter: the second press of it, or Enter, takes it
            if not road.until(lambda: len(runner.popups()) == 0, timeout=2):
                road.s.key("Return")
            road.wait_popups(0, "Edit > Paste did not close the menu")
            runner.expect(road.until(lambda: colours_near(spot) >= 3, timeout=20),
                          "after Edit > Paste the field does not show the pasted picture")
            runner.shot("picture-pasted")
        finally:
            copier.stdin.close()
            copier.wait(timeout=30)
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no menu in edit mode")
        road.s.key("q")
        road.wait_popups(0, "Quit without Saving did not close the menu")
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) == 0,
                                 timeout=20),
                      "after Quit without Saving the toolbar does not show the viewing buttons")
        runner.expect(road.until(lambda: colours_near(spot) >= 3),
                      "after Quit without Saving the card does not show its picture")
        runner.shot("picture-edit-quit")

    def dumped_picture_names():
        """The picture field's names card by card, as the engine's dump of
        the database's files gives them (what reached the disk)."""
        import subprocess

        session = runner.session
        dump = subprocess.run([session.probe, "dump", database[:-len(".fil")]], env=session.env,
                              capture_output=True, text=True, timeout=120).stdout
        return [line.split("\t")[2] for line in dump.splitlines()
                if line.count("\t") == 2 and line.split("\t")[1] == "2"]

    def picture_pasted_and_saved():
        """Edit the first card's picture field, Delete its picture, Edit >
        Paste the second card's picture from another process and File > Save
        Record: the new picture is stored with the record, whose field then
        names it alone."""
        import os
        import select
        import subprocess

        session = runner.session
        runner.expect(len(session.picture_names) >= 2, "the sample has fewer than two pictures")
        spot = first_picture_spot()
        runner.expect(spot is not None, "no picture to double-click on the record face")
        toolbar = toolbar_area()
        browsing = road.s.grab(*toolbar)
        road.s.click(*spot)
        road.s.click(*spot, pause=0.3)
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) > 0, timeout=20),
                      "a double click on the picture did not start editing")
        road.s.key("Delete")
        runner.expect(road.until(lambda: colours_near(spot) == 0),
                      "after Delete the field still shows the picture, not its removal cross")
        probe = os.path.join(session.build, "tools/client-probe/client-probe")
        copier = subprocess.Popen([probe, "copy-picture", database[:-len(".fil")],
                                   session.picture_names[1]], env=session.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([copier.stdout], [], [], 30)
            said = copier.stdout.readline().strip() if ready else ""
            runner.expect(said == "copied", f"client-probe copy-picture said {said!r}")
            road.s.key("alt+e")
            road.wait_popups(1, "Alt+E opened no menu in edit mode")
            road.s.key("p")
            if not road.until(lambda: len(runner.popups()) == 0, timeout=2):
                road.s.key("Return")
            road.wait_popups(0, "Edit > Paste did not close the menu")
            runner.expect(road.until(lambda: colours_near(spot) >= 3, timeout=20),
                          "after Edit > Paste the field does not show the pasted picture")
        finally:
            copier.stdin.close()
            copier.wait(timeout=30)
        runner.shot("picture-pasted-before-save")
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no menu in edit mode")
        road.s.key("s")
        road.wait_popups(0, "Save Record did not close the menu")
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) == 0,
                                 timeout=30),
                      "after Save Record the toolbar does not show the viewing buttons")
        runner.expect(len(runner.popups()) == 0 and
                      len(road.s.top_windows(runner.client.pid)) == 1,
                      "Save Record put up a message")
        runner.expect(road.until(lambda: colours_near(spot) >= 3),
                      "after Save Record the card does not show the pasted picture")
        runner.shot("picture-saved")

    def picture_shown_after_restart():
        """The frame closed: the saved card's field names the pasted picture
        alone on disk; the client started again shows it on the card."""
        session = runner.session
        road.close_frame()
        # The engine writes a save to disk shortly after its last command.
        changed = road.until(lambda: (dumped_picture_names() or [""])[0] not in
                             ("", session.picture_names[0]), timeout=30)
        names = dumped_picture_names()
        runner.expect(changed and len(names) == len(session.picture_names) and
                      " " not in names[0],
                      f"the saved card's field names {names[:1]}, not the pasted picture alone "
                      f"(it named {session.picture_names[0]})")
        runner.start_client(database)
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing after the restart")
        shown = road.until(lambda: picture_colours(road.grab_records()) >= 8, timeout=30)
        runner.shot("picture-after-restart")
        runner.expect(shown, "after the restart the record face does not show the saved "
                      f"picture ({picture_colours(road.grab_records())} of 16 colours seen)")

    runner.step("a card's stored picture shows on its record face", picture_shown)
    runner.step("a picture copied in one process is read as image/png by a second",
                picture_through_clipboard)
    runner.step("the picture field's picture is deleted and another pasted in its place",
                picture_deleted_and_pasted)
    runner.step("a picture pasted into the field and the record saved: the field names it",
                picture_pasted_and_saved)
    runner.step("after the client restarts the card shows the saved picture",
                picture_shown_after_restart)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_options(runner, database):
    """Cards whose Answer field shows as option buttons: in edit mode a click
    on "No" chooses it, the saved card holds N on the engine, and the client
    started again shows No chosen."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    state = {}

    def answer_row():
        """The rows of the first card's second line (the Answer field): the
        dark red texts are the two cards' titles, two lines apart."""
        lines = road.text_lines()
        runner.expect(len(lines) >= 2, f"the window shows {len(lines)} titles, not two")
        x, y, width, height = road.record_area()
        line = (lines[1] - lines[0]) // 2
        return (x, lines[0] + line // 2, min(width, 600), line)

    def inked_columns(grab):
        return [col for col in range(grab.width)
                if any(sum(grab.pixel(col, row)) < 500 for row in range(grab.height))]

    def options_shown():
        # The menu bar's and the toolbar's heights, which the record area
        # lies below.
        road.open_menu_by_alt_letter()
        road.toolbar_shown()
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        road.settled()
        state["row"] = answer_row()
        state["before"] = road.s.grab(*state["row"])
        runner.shot("option-field")
        columns = inked_columns(state["before"])
        runner.expect(len(columns) > 20, "the Answer line shows nothing")

    def no_clicked_and_saved():
        x, y, width, height = runner.frame_geometry()
        bar_top = y + (road.bar_height or 24)
        toolbar = (x, bar_top, width, max(8, (road.area_top or bar_top + 24) - bar_top))
        browsing = road.s.grab(*toolbar)
        road.s.key("ctrl+e")
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) > 0, timeout=20),
                      "after Ctrl+E the toolbar still shows the viewing buttons")
        time.sleep(0.5)
        row = state["row"]
        editing = road.s.grab(*row)
        # Runs of inked columns: the marks and labels, and the card's
        # border (a line or two wide) at its right; the last label's
        # letters end the options.
        runs = []
        for col in inked_columns(editing):
            if runs and col - runs[-1][1] <= 3:
                runs[-1][1] = col
            else:
                runs.append([col, col])
        labels = [run for run in runs if run[1] - run[0] > 2]
        runner.expect(len(labels) >= 2, f"in edit mode the Answer line shows no two options "
                      f"(inked runs {runs} in {row})")
        spot = (row[0] + (labels[-1][0] + labels[-1][1]) // 2, row[1] + row[3] // 2)
        road.s.click(*spot)
        runner.expect(road.until(lambda: road.s.grab(*row).differing(editing) > 0),
                      "a click on No changed nothing on the Answer line")
        runner.shot("option-no-clicked")
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no menu in edit mode")
        road.s.key("s")
        road.wait_popups(0, "Save Record did not close the menu")
        runner.expect(road.until(lambda: road.s.grab(*toolbar).differing(browsing) == 0,
                                 timeout=30),
                      "after Save Record the toolbar does not show the viewing buttons")
        runner.expect(len(runner.popups()) == 0 and
                      len(road.s.top_windows(runner.client.pid)) == 1,
                      "Save Record put up a message")
        road.settled()
        state["saved"] = road.s.grab(*row)
        runner.expect(state["saved"].differing(state["before"]) > 0,
                      "after Save Record the Answer line shows what it showed before")

    def answers():
        import subprocess

        dump = subprocess.run([runner.session.probe, "dump", database[:-len(".fil")]],
                              env=runner.session.env, capture_output=True, text=True,
                              timeout=120).stdout
        return [line.split("\t")[2] for line in dump.splitlines()
                if line.count("\t") == 2 and line.split("\t")[1] == "2"]

    def stored_after_restart():
        road.close_frame()
        changed = road.until(lambda: (answers() or [""])[0] == "N", timeout=30)
        runner.expect(changed, f"the engine holds {answers()[:1]} for the first card, not N")
        runner.start_client(database)
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing after the restart")
        road.settled()
        again = road.s.grab(*state["row"])
        runner.shot("option-after-restart")
        runner.expect(again.differing(state["saved"]) == 0,
                      "after the restart the Answer line differs from the saved card's")

    runner.step("a field shown as option buttons shows its options on the card", options_shown)
    runner.step("in edit mode a click on No chooses it and Save Record keeps it",
                no_clicked_and_saved)
    runner.step("the engine holds N and the client started again shows No chosen",
                stored_after_restart)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_dropdown(runner, database):
    """Cards whose Answer field shows as a drop-down list: in edit mode the
    list lies over the field in the card's own colours, a click opens it,
    No is chosen from it with the keys, and the saved card holds N on the
    engine."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    state = {}

    def dominant(grab):
        counts = {}
        for row in range(grab.height):
            for col in range(grab.width):
                pixel = grab.pixel(col, row)
                counts[pixel] = counts.get(pixel, 0) + 1
        return max(counts, key=counts.get)

    def choice_shown():
        road.open_menu_by_alt_letter()
        road.toolbar_shown()
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        road.settled()
        lines = road.text_lines()
        runner.expect(len(lines) >= 2, f"the window shows {len(lines)} titles, not two")
        x, y, width, height = road.record_area()
        line = (lines[1] - lines[0]) // 2
        state["row"] = (x, lines[0] + line // 2, min(width, 600), line)
        state["before"] = road.s.grab(*state["row"])
        state["card"] = dominant(state["before"])
        runner.shot("dropdown-field")
        inked = [col for col in range(state["before"].width)
                 if any(sum(state["before"].pixel(col, row)) < 500
                        for row in range(state["before"].height))]
        runner.expect(len(inked) > 5, "the Answer line shows no chosen label")
        state["label"] = (inked[0] + inked[min(len(inked) - 1, 5)]) // 2

    def opened_in_the_cards_colours():
        row = state["row"]
        road.s.key("ctrl+e")
        runner.expect(road.until(lambda: road.s.grab(*row).differing(state["before"]) > 0,
                                 timeout=20),
                      "after Ctrl+E the Answer line shows no drop-down list")
        road.settled()
        # The caret starts in the title; Tab goes on to the Answer field,
        # whose list then lies over it.
        titled = road.s.grab(*row)
        road.s.key("Tab")
        runner.expect(road.until(lambda: road.s.grab(*row).differing(titled) > 0, timeout=20),
                      "Tab into the Answer field shows no drop-down list")
        road.settled()
        editing = road.s.grab(*row)
        runner.shot("dropdown-editing")
        # The list's field: the label's background is the card's, not the
        # face of a button.
        spot = (state["label"], row[3] // 2)
        around = [editing.pixel(col, spot[1]) for col in range(spot[0], spot[0] + 60)]
        runner.expect(around.count(state["card"]) * 2 > len(around),
                      f"the list's field is not in the card's colour {state['card']}: {around}")
        road.s.click(row[0] + spot[0], row[1] + spot[1])
        popups = road.wait_popups(1, "a click on the drop-down list opened nothing")
        px, py, pw, ph = runner.screen.geometry(popups[0])
        opened = road.s.grab(px + 2, py + 2, max(1, pw - 4), max(1, ph - 4))
        runner.shot("dropdown-open")
        runner.expect(dominant(opened) == state["card"],
                      f"the open list is {dominant(opened)}, not the card's {state['card']}")
        road.s.key("Down")
        road.s.key("Return")
        road.wait_popups(0, "Return left the list open")
        runner.expect(road.until(lambda: road.s.grab(*row).differing(editing) > 0),
                      "choosing No changed nothing on the Answer line")

    def saved():
        # The menu opens from the list, which has the keys.
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no menu in edit mode")
        road.s.key("s")
        road.wait_popups(0, "Save Record did not close the menu")
        runner.expect(road.until(lambda: len(runner.popups()) == 0 and
                                 len(road.s.top_windows(runner.client.pid)) == 1, timeout=30),
                      "Save Record put up a message")
        road.settled()
        dump = lambda: subprocess.run(  # noqa: E731
            [runner.session.probe, "dump", database[:-len(".fil")]], env=runner.session.env,
            capture_output=True, text=True, timeout=120).stdout
        road.close_frame()

        def first_answer():
            rows = [line.split("\t")[2] for line in dump().splitlines()
                    if line.count("\t") == 2 and line.split("\t")[1] == "2"]
            return rows[0] if rows else ""
        runner.expect(road.until(lambda: first_answer() == "N", timeout=30),
                      f"the engine holds {first_answer()!r} for the first card, not N")

    runner.step("a field shown as a drop-down list shows its chosen label", choice_shown)
    runner.step("in edit mode the drop-down list is in the card's colours and No is chosen"
                " from it", opened_in_the_cards_colours)
    runner.step("Save Record keeps No: the engine holds N", saved, client_ends=True)


def run_paused_macro(runner, database):
    """A macro started with -m pauses with a message: the pause window comes
    up at the bottom right of the frame's client area, above the status bar,
    without taking the focus from the frame; it drags by its text; its Stop
    button ends the macro as cancelled by the user and hides it."""
    macro = os.path.join(runner.session.dir, "pausing.qvs")
    with open(macro, "w", encoding="utf-8", newline="") as target:
        target.write('Pause "Check the record, then press Continue."\r\n'
                     'Do : StatusText = "still playing" : Loop\r\n')
    runner.client = None
    runner.start_client(database, f'-m:"{macro}"')
    road = Road(runner)
    screen = runner.screen
    state = {}

    def pause_window():
        for window in screen.top_windows(runner.client.pid):
            if screen.title(window).startswith("Macro Paused - "):
                return window
        return None

    def shown_at_bottom_right():
        runner.expect(road.until(lambda: pause_window() is not None, timeout=30),
                      "no pause window came up")
        window = pause_window()
        title = screen.title(window)
        runner.expect(title.endswith("pausing.qvs"), f"the pause window is titled {title!r}")
        road.settled()
        x, y, width, height = screen.geometry(window)
        fx, fy, fwidth, fheight = runner.frame_geometry()
        runner.shot("pause-window")
        # The frame's client area ends at the frame window's right edge; the
        # status bar lies between the window and the frame's bottom.
        runner.expect(abs((x + width) - (fx + fwidth)) <= 12,
                      f"the pause window ends at x {x + width}, the frame at {fx + fwidth}")
        # The window's frame (title bar and borders) ends on the status
        # bar's top, which lies at least a line above the frame's bottom.
        below = (fy + fheight) - (y + height + screen.frame_extents(window)[3])
        runner.expect(16 <= below <= 60,
                      f"the pause window's frame ends {below} pixels above the frame's bottom")
        runner.expect(x > fx and y > fy + fheight // 2,
                      f"the pause window at {x},{y} is not at the frame's bottom right")
        runner.expect(screen.focused() != window,
                      "the pause window took the focus from the frame")
        state["geometry"] = (x, y, width, height)

    def dragged_by_its_text():
        x, y, width, height = state["geometry"]
        # A press on the message text, not on a button.
        screen.drag(x + width // 3, y + height // 4, x + width // 3 - 80, y + height // 4 - 60)
        road.settled()
        moved = screen.geometry(pause_window())
        runner.shot("pause-window-dragged")
        runner.expect(abs(moved[0] - (x - 80)) <= 6 and abs(moved[1] - (y - 60)) <= 6,
                      f"the pause window went from {x},{y} to {moved[0]},{moved[1]},"
                      " not 80 left and 60 up")
        state["geometry"] = moved

    def ended_macros():
        return runner.session.log_text().count("MacroContext::Release()=0")

    def stopped_by_its_button():
        x, y, width, height = state["geometry"]
        before = ended_macros()
        # Stop is the right one of the two buttons along the bottom.
        screen.click(x + width * 154 // 186, y + height - height * 14 // 62)
        runner.expect(road.until(lambda: pause_window() is None
                                 or not runner.client.alive(), timeout=15),
                      "Stop did not hide the pause window")
        # The stopped macro's context goes with its command and its host.
        runner.expect(road.until(lambda: ended_macros() > before),
                      "the trace log does not show the stopped macro's end")
        # The status line gives the record's place back once the frame is
        # idle again: the shot is taken once the band stays as it is.
        def band_still():
            first = road.status_band()
            time.sleep(0.5)
            return road.status_band().differing(first) == 0

        road.until(band_still, timeout=10)
        runner.shot("pause-window-stopped")

    runner.step("a macro that pauses shows the pause window at the frame's bottom right",
                shown_at_bottom_right)
    runner.step("the pause window drags by its message text", dragged_by_its_text)
    runner.step("Stop in the pause window ends the macro and hides the window",
                stopped_by_its_button)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def format_dialog_titled(road, title):
    return any(road.s.title(w) == title for w in road.shown_dialogs() if w is not None)


def edit_format_command(road, letter):
    """The entry of the letter in Edit > Format."""
    road.s.key("alt+e")
    road.wait_popups(1, "Alt+E opened no menu")
    road.s.key("f")
    road.wait_popups(2, "F in the Edit menu did not open its Format submenu")
    road.s.key(letter)


def open_change_format(runner, road):
    """Edit > Change Format..., its dialog up and filled."""
    road.s.key("alt+e")
    road.wait_popups(1, "Alt+E opened no menu")
    road.s.key("h")
    runner.expect(road.until(lambda: format_dialog_titled(road, "Change Format")),
                  "Edit > Change Format... opened no dialog")
    time.sleep(1.0)


def format_status_band(runner, road):
    """The status band from the record count on, where the format's name
    shows."""
    x, y, width, height = runner.frame_geometry()
    return road.s.grab(x + width // 3, y + height - STATUS_MARGIN + 8, width // 2,
                       STATUS_MARGIN - 16)


def duplicate_saved_as(runner, road, name, new_name):
    """Edit > Format > Duplicate..., Ctrl+S in its designer, the new name
    typed into Save As: the designer closes on the record window of the
    database name."""
    edit_format_command(road, "p")
    runner.expect(road.until(lambda: "native format" in road.front_title()),
                  "Format > Duplicate... opened no designer on a copy of the native format")
    road.s.key("ctrl+s")
    runner.expect(road.until(lambda: format_dialog_titled(road, "Save As")),
                  "Save in the designer of a duplicate asked for no name")
    time.sleep(0.3)
    road.s.type_text(new_name)
    road.s.key("Return")
    runner.expect(road.until(lambda: road.front_title() == f"Norvane - [{name}]", timeout=30),
                  f"the saved duplicate left the designer up: {road.front_title()!r}")


def run_maintenance(runner, database):
    """Cards whose format file has a deleted field: Purge Deleted Fields
    takes it out; the format commands of Edit > Format open the designer,
    save a duplicate, delete it and undo the deletion."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    name = os.path.basename(database)[:-len(".fil")]
    state = {}

    def dialog_titled(title):
        return format_dialog_titled(road, title)

    def format_command(letter):
        edit_format_command(road, letter)

    def format_band():
        return format_status_band(runner, road)

    def settled_band():
        # A band taken while the frame still repaints it would be compared
        # with for good.
        return road.settled(grab=format_band)

    def purged():
        road.open_menu_by_alt_letter()
        road.toolbar_shown()
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        road.open_management_menu()
        road.s.key("p")
        runner.expect(road.until(lambda: dialog_titled("Purge Deleted Fields")),
                      "Purge Deleted Fields... opened no Purge Deleted Fields dialog")
        time.sleep(0.5)
        runner.shot("purge-dialog")
        # The focus is on Help: OK is two buttons back.
        road.s.key("shift+Tab")
        road.s.key("shift+Tab")
        road.s.key("space")
        runner.expect(road.until(lambda: not road.dialogs(), timeout=30),
                      "the purge left a dialog up")
        road.settled()
        # No deleted field is left: the entry is greyed, its letter opens
        # nothing.
        road.open_management_menu()
        road.s.key("p")
        time.sleep(1.5)
        runner.expect(not dialog_titled("Purge Deleted Fields"),
                      "after the purge Purge Deleted Fields... still opens its dialog")
        road.close_menus()

    def new_format():
        format_command("n")
        runner.expect(road.until(lambda: "(untitled)" in road.front_title()),
                      f"Format > New... opened no designer: the frame reads {road.front_title()!r}")
        runner.shot("format-new")
        road.s.key("ctrl+F4")
        runner.expect(road.until(lambda: road.front_title() == f"Norvane - [{name}]"),
                      f"Ctrl+F4 left the designer: the frame reads {road.front_title()!r}")

    def edit_format():
        format_command("e")
        runner.expect(road.until(lambda: "native format" in road.front_title()),
                      "Format > Edit... opened no designer on the native format: the frame "
                      f"reads {road.front_title()!r}")
        runner.shot("format-edit")
        road.s.key("ctrl+F4")
        runner.expect(road.until(lambda: road.front_title() == f"Norvane - [{name}]"),
                      f"Ctrl+F4 left the designer: the frame reads {road.front_title()!r}")
        state["native"] = settled_band()

    def duplicate_saved():
        duplicate_saved_as(runner, road, name, "Second")
        runner.expect(road.until(lambda: format_band().differing(state["native"]) > 0),
                      "the status band does not show the new format's name")
        road.settled()
        state["second"] = settled_band()
        runner.shot("format-duplicated")

    def deleted_and_back():
        format_command("d")
        runner.expect(road.until(lambda: format_band().differing(state["native"]) == 0),
                      "after Delete... the status band does not show the native format")
        runner.expect(not road.dialogs(), "Delete... put up a message")
        runner.shot("format-deleted")
        format_command("u")
        runner.expect(road.until(lambda: format_band().differing(state["second"]) == 0),
                      "after Undo Deletion the status band does not show Second again")
        runner.shot("format-undeleted")

    runner.step("Tools > Management > Purge Deleted Fields... lists the deleted field, OK purges"
                " it and the entry is greyed after", purged)
    runner.step("Edit > Format > New... opens the designer on a new format, Ctrl+F4 closes it",
                new_format)
    runner.step("Edit > Format > Edit... opens the designer on the native format", edit_format)
    runner.step("Edit > Format > Duplicate..., saved as Second, shows Second", duplicate_saved)
    runner.step("Edit > Format > Delete... shows the native format, Undo Deletion Second again",
                deleted_and_back)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


CARD_FACE = (255, 255, 192)  # the four-card sample's face colour


def cards_shown(grab):
    """How many cards the record area shows: the runs of face colour down
    the column just inside the faces' right edge, where no text reaches
    (each card's face is apart from the next by a line)."""
    right = -1
    for y in range(0, grab.height, 4):
        for x in range(grab.width - 1, right, -1):
            if grab.pixel(x, y) == CARD_FACE:
                right = x
                break
    if right < 4:
        return 0
    runs, inside = 0, 0
    for y in range(grab.height):
        if grab.pixel(right - 3, y) == CARD_FACE:
            inside += 1
            if inside == 8:
                runs += 1
        else:
            inside = 0
    return runs


def run_page_repaints(runner, database):
    """The four cards on one page: a format saved from the designer, a
    format chosen in Change Format with Enter and the workspace brought back
    at the next start each leave every card of the page painted, not only
    the current one."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    name = os.path.basename(database)[:-len(".fil")]
    count = runner.session.loaded.get(database)

    def every_card(why, shot):
        road.settled()
        shown = road.until(lambda: cards_shown(road.grab_records()) == count)
        runner.shot(shot)
        runner.expect(shown, f"{why}: the page shows {cards_shown(road.grab_records())} of its"
                      f" {count} cards")

    def opened():
        road.open_menu_by_alt_letter()
        road.toolbar_shown()
        every_card("opened", "page-opened")

    def designer_saved():
        duplicate_saved_as(runner, road, name, "Second")
        every_card("after the designer's save", "page-designer-saved")

    def format_changed():
        """The format in force chosen again with Enter: the window takes it
        in anew and repaints, while the Enter's release is still queued."""
        open_change_format(runner, road)
        road.s.key("Return")
        runner.expect(road.until(lambda: not format_dialog_titled(road, "Change Format")),
                      "Enter left Change Format up")
        every_card("after Change Format", "page-format-changed")

    def typed_ahead():
        """Tag Rest and Untag Rest of Selection from the first card, each
        chosen with keys typed at once behind it: the keys wait while the
        command runs, and the page is finished once they are taken."""
        road.s.key("ctrl+home")
        for letter, traced, shot in (("r", ": tag rest of selection: ", "page-typed-ahead-tag"),
                                     ("u", ": untag rest of selection: ",
                                      "page-typed-ahead-untag")):
            before = len(road.trace_lines(traced))
            road.s.key("alt+s")
            road.wait_popups(1, "Alt+S opened no menu")
            road.s.key("t")
            road.wait_popups(2, "T in the Search menu did not open its Tag submenu")
            road.s.key(letter, pause=0)
            for _ in range(4):
                road.s.key("F12", pause=0)
            runner.expect(road.until(lambda: len(road.trace_lines(traced)) > before),
                          f"Search > Tag > {letter} left no trace")
            every_card(f"after Search > Tag > {letter} with keys typed ahead", shot)

    def restored():
        road.close_frame()
        runner.start_client(keep_workspace=True)
        road.toolbar_shown()
        every_card("after the workspace came back", "page-restored")

    runner.step("the record window shows every card of the page", opened)
    runner.step("Edit > Format > Duplicate... saved from the designer: every card is painted",
                designer_saved)
    runner.step("Edit > Change Format... and Enter: every card is painted",
                format_changed)
    runner.step("Search > Tag > Tag Rest and Untag Rest of Selection with keys typed ahead:"
                " every card is painted", typed_ahead)
    runner.step("the client started again on its workspace: every card is painted", restored)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_field_controls(runner, database):
    """Cards showing a field as an EAN-13 code and carrying a picture
    button: zbarimg reads the code off the screen, a click on the button
    plays its macro once; a duplicate of the format is saved and Change
    Format lists the formats."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    name = os.path.basename(database)[:-len(".fil")]

    def second_code_read(shot_name):
        """The second card's code read off the screen: the current
        record's frame runs along the first card's code, which then has no
        quiet zone at its left."""
        road.settled()
        shot = runner.session.screenshot(os.path.join(runner.session.dir, "barcode.png"))
        runner.shot(shot_name)
        read = subprocess.run(["zbarimg", "-q", shot], capture_output=True, text=True,
                              timeout=60).stdout.split()
        runner.expect("EAN-13:9780201379624" in read,
                      f"zbarimg read {read} from the screen, not the second card's code")

    def code_decoded():
        """The codes are drawn from 12 digits with the check digit
        calculated."""
        road.open_menu_by_alt_letter()
        road.toolbar_shown()
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        second_code_read("barcode-on-face")

    def red_centre(grab):
        """The centre of the first card's red button picture in a grab, or
        None."""
        reds = [(i, j) for j in range(grab.height) for i in range(grab.width)
                if grab.pixel(i, j) == (255, 0, 0)]
        if len(reds) <= 20:
            return None
        reds = [p for p in reds if p[1] < reds[0][1] + 30]
        return (sum(p[0] for p in reds) // len(reds), sum(p[1] for p in reds) // len(reds))

    def played_once():
        grab = road.grab_records()
        ax, ay = road.record_area()[:2]
        reds = [(i, j) for j in range(grab.height) for i in range(grab.width)
                if grab.pixel(i, j) == (255, 0, 0)]
        runner.expect(len(reds) > 20, "the card shows no picture button")
        # The first card's button: each card has one.
        reds = [p for p in reds if p[1] < reds[0][1] + 30]
        centre = (ax + sum(p[0] for p in reds) // len(reds),
                  ay + sum(p[1] for p in reds) // len(reds))

        def plays():
            return len([line for line in runner.session.log_text().splitlines()
                        if "MacroContext::Release()=0" in line])

        before = plays()
        road.s.click(*centre)
        runner.expect(road.until(lambda: plays() > before), "the button played no macro")
        time.sleep(1.0)
        runner.expect(plays() == before + 1, f"one click played {plays() - before} macros")

    runner.step("zbarimg reads the card's EAN-13 code and its check digit off the screen",
                code_decoded)
    def duplicate_with_controls_saved():
        duplicate_saved_as(runner, road, name, "Copy")
        runner.expect(runner.client.alive(), "the client ended saving the duplicate")
        road.settled()
        runner.shot("controls-duplicated")

    def change_format_listed():
        open_change_format(runner, road)
        runner.shot("change-format")
        road.s.key("Escape")
        runner.expect(road.until(lambda: not format_dialog_titled(road, "Change Format")),
                      "Escape left Change Format up")

    def copy_edited_and_saved():
        """Edit > Format > Edit... opens the designer on the copy in force;
        a click on the button's picture selects it, four presses of Right
        move it, and File > Save stores the copy and closes the designer
        without a question: the card shows the button moved right."""
        before = red_centre(road.grab_records())
        runner.expect(before is not None, "the copy shows no picture button")
        edit_format_command(road, "e")
        runner.expect(road.until(lambda: road.front_title() != f"Norvane - [{name}]", timeout=20),
                      "Edit > Format > Edit... opened no designer on the copy")
        time.sleep(1.0)
        area = road.designer_area()
        button = road.until(lambda: red_centre(road.s.grab(*area)))
        runner.expect(button, "the designer's canvas shows no button picture")
        button = red_centre(road.s.grab(*area))
        runner.shot("copy-in-designer")
        road.s.click(area[0] + button[0], area[1] + button[1], pause=0.4)
        for _ in range(4):
            road.s.key("Right", pause=0.2)
        runner.expect(road.until(lambda: (red_centre(road.s.grab(*area)) or button)[0] >
                                 button[0] + 10),
                      "Right did not move the selected button on the canvas")
        runner.shot("copy-button-moved")
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no designer File menu")
        road.s.key("s")
        road.wait_popups(0, "File > Save left the File menu open")
        runner.expect(road.until(lambda: road.front_title() == f"Norvane - [{name}]", timeout=20),
                      f"File > Save left {road.front_title()!r} in front (a question?)")
        runner.expect(road.until(lambda: (red_centre(road.grab_records()) or before)[0] >
                                 before[0] + 10, timeout=20),
                      "the saved copy shows its button where it was")
        road.settled()
        runner.shot("copy-saved")

    runner.step("a click on the card's picture button plays its macro once", played_once)
    runner.step("Edit > Format > Duplicate... of the card with its code and button, saved as"
                " Copy", duplicate_with_controls_saved)
    runner.step("Edit > Change Format... lists the formats", change_format_listed)
    runner.step("zbarimg reads the code off the saved copy", lambda: second_code_read(
        "copy-code"))
    runner.step("the designer on the copy: its button moved, File > Save, the cards show it",
                copy_edited_and_saved)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_protected_native_save(runner, database):
    """Cards whose format file has protection data and shared lists: Edit >
    Format > Edit... opens the designer on the native format, a click on the
    lowest field and Delete take it off the layout, and File > Save makes a
    new format file without that field. The file the engine then serves
    keeps its protection data in force, and the shared list its Colour
    field's validator takes its words from (the one no validator names
    goes)."""
    runner.client = None
    runner.start_client(database)
    road = Road(runner)
    name = os.path.basename(database)[:-len(".fil")]
    probe = os.path.join(runner.session.build, "tools/client-probe/client-probe")

    def served():
        return runner.session.run([probe, "open-fmt", database, "--fields"], timeout=60)

    def lowest_dark_row(grab):
        """The lowest row of a grab holding a dark pixel, and that pixel."""
        for j in range(grab.height - 1, -1, -2):
            for i in range(0, grab.width, 2):
                if sum(grab.pixel(i, j)) < 200:
                    return (i, j)
        return None

    def field_deleted_and_saved():
        before = served()
        runner.expect("protection: in force, data held" in before and
                      "shared list: unused" in before,
                      f"the sample's format file lacks its protection or lists:\n{before}")
        road.open_menu_by_alt_letter()
        road.r.expect(road.until(lambda: road.grab_records().colours() > 2),
                      "the record window shows nothing")
        records = road.settled()
        edit_format_command(road, "e")
        runner.expect(road.until(lambda: "native format" in road.front_title()),
                      "Format > Edit... opened no designer on the native format: the frame "
                      f"reads {road.front_title()!r}")
        time.sleep(1.0)
        area = road.designer_area()
        canvas = road.s.grab(*area)
        hit = lowest_dark_row(canvas)
        runner.expect(hit is not None, "the designer's canvas shows no field")
        road.s.click(area[0] + hit[0], area[1] + hit[1], pause=0.4)
        runner.expect(road.until(lambda: road.s.grab(*area).differing(canvas) > 0),
                      "a click on the lowest field did not select it")
        runner.shot("guarded-selected")
        road.s.key("Delete", pause=0.4)
        runner.expect(road.until(lambda: (lowest_dark_row(road.s.grab(*area)) or hit)[1] <
                                 hit[1] - 4),
                      "Delete left the lowest field on the canvas")
        runner.shot("guarded-deleted")
        road.s.key("alt+f")
        road.wait_popups(1, "Alt+F opened no designer File menu")
        road.s.key("s")
        road.wait_popups(0, "File > Save left the File menu open")
        runner.expect(road.until(lambda: road.front_title() == f"Norvane - [{name}]", timeout=30),
                      f"File > Save left {road.front_title()!r} in front (a question?)")
        runner.expect(road.until(lambda: road.grab_records().differing(records) > 0, timeout=20),
                      "the record window still shows the deleted field")
        road.settled()
        runner.shot("guarded-saved")
        after = served()
        old = re.search(r"field 3: Old attributes 0x([0-9A-F]+)", after)
        runner.expect(old is not None and int(old.group(1), 16) & 0x10,
                      f"the saved format file does not mark Old deleted:\n{after}")
        runner.expect("protection: in force, data held" in after,
                      f"the new format file lost its protection data:\n{after}")
        runner.expect("shared list: colours" in after and "shared list: unused" not in after,
                      f"the new format file's shared lists are not those in use:\n{after}")

    runner.step("the native format with a field deleted in the designer and saved: the new"
                " format file keeps its protection data and the shared list in use",
                field_deleted_and_saved)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)


def run_drag_between_windows(runner, first, second):
    """Two databases' windows side by side, each editing its card: a word
    of the first dragged onto the second's field moves there through the
    desktop's drag and drop; a drag cancelled with Escape changes nothing."""
    runner.client = None
    runner.start_client(first, second)
    road = Road(runner)
    screen = runner.screen
    state = {}

    def halves():
        """The left and right record windows' areas after the tiling."""
        x, y, width, height = road.record_area()
        return (x, y, width // 2, height), (x + width // 2, y, width // 2, height)

    def title_ink(area):
        """The first line of dark red text on a card's pale yellow face in
        the area (the toolbar above has red in it too): its middle row and
        the columns of its first and last inked pixels, or None."""
        x, y, width, height = area
        grab = screen.grab(x, y, width, min(height, 160))

        def inked(row):
            columns = []
            face = False
            for col in range(grab.width):
                r, g, b = grab.pixel(col, row)
                if r > 90 and g < 60 and b < 60:
                    columns.append(col)
                elif r > 240 and g > 240 and 170 < b < 225:
                    face = True
            return columns if face else []

        for row in range(grab.height):
            columns = inked(row)
            if columns:
                bottom = row
                while bottom + 1 < grab.height and inked(bottom + 1):
                    bottom += 1
                    columns += inked(bottom)
                return y + (row + bottom) // 2, x + min(columns), x + max(columns)
        return None

    def line_of_active():
        """The edited field's line of the active window, read back through
        the clipboard."""
        screen.key("Home")
        screen.key("shift+End")
        screen.key("ctrl+Insert")
        time.sleep(0.3)
        screen.key("End")
        return (road.clipboard_text() or b"").strip()

    def activate(area):
        """A click on the window's caption, just above its card's first line."""
        x, _, width, _ = area
        screen.click(x + width // 2, state["line"] - 20, pause=0.3)

    def tiled():
        road.until(lambda: runner.session.log_text().count("baseset of") >= 2, timeout=30)
        screen.key("alt+w")
        road.wait_popups(1, "Alt+W opened no menu")
        screen.key("t")
        road.wait_popups(0, "Tile did not close the menu")
        road.settled()
        left, right = halves()
        runner.expect(road.until(lambda: title_ink(left) and title_ink(right)),
                      "the tiled windows do not both show their card")
        # Where the cards' lines lie, read before any selection hides the ink.
        state["line"], state["left_start"], state["left_end"] = title_ink(left)
        _, state["right_start"], state["right_end"] = title_ink(right)
        runner.shot("drag-tiled")

    def both_editing():
        left, right = halves()
        for area in (right, left):
            activate(area)
            before = road.settled()
            screen.key("ctrl+e")
            runner.expect(road.until(lambda: road.grab_records().differing(before) > 0, timeout=20),
                          "Ctrl+E changed nothing in the window")
        state["target"] = line_of_active()
        runner.expect(state["target"] == b"Banana", f"the left card reads {state['target']!r}")
        activate(right)
        state["source"] = line_of_active()
        runner.expect(state["source"] == b"Apple pie", f"the right card reads {state['source']!r}")

    def word_dragged():
        left, right = halves()
        line = state["line"]
        value = state["right_start"] + 12  # inside "Apple"
        left_end = state["left_end"]
        # A double click on the first word selects it.
        screen.click(value, line)
        screen.click(value, line, pause=0.4)
        before = road.settled()
        screen.drag(value, line, left_end + 30, line, steps=16)
        runner.expect(road.until(lambda: road.grab_records().differing(before) > 80),
                      "the dragged word did not move")
        runner.shot("drag-between-windows")
        target = line_of_active()
        runner.expect(target.startswith(b"Banana") and b"Apple" in target,
                      f"the left card reads {target!r} after the drop")
        activate(right)
        source = line_of_active()
        runner.expect(b"Apple" not in source and b"pie" in source,
                      f"the right card reads {source!r}: the moved word is still there")
        state["target"], state["source"] = target, source

    def cancelled_drag():
        left, right = halves()
        line = state["line"]
        word = state["right_start"] + 8  # inside "pie", now the first word
        screen.click(word, line)
        screen.click(word, line, pause=0.4)
        screen.drag_cancelled(word, line, state["left_end"] + 30, line, steps=16)
        road.settled()
        source = line_of_active()
        runner.expect(source == state["source"], f"the right card reads {source!r} after Escape")
        activate(left)
        target = line_of_active()
        runner.expect(target == state["target"], f"the left card reads {target!r} after Escape")

    def quit_both():
        left, right = halves()
        for area in (left, right):
            activate(area)
            screen.key("alt+f")
            road.wait_popups(1, "Alt+F opened no menu in edit mode")
            screen.key("q")
            road.wait_popups(0, "Quit without Saving did not close the menu")
            road.settled()

    runner.step("Window > Tile puts the two databases' windows side by side", tiled)
    runner.step("Ctrl+E in each window opens its card for editing", both_editing)
    runner.step("a word double-clicked in the right card and dragged onto the left card's field"
                " moves there", word_dragged)
    runner.step("a drag cancelled with Escape changes neither card", cancelled_drag)
    runner.step("File > Quit without Saving in each window", quit_both)
    runner.step("the frame closed by its close button", road.close_frame, client_ends=True)
