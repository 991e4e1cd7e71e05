"""The side panels and the idle fading of the real program, driven with
xdotool and measured over AT-SPI and in screenshots: F7 and Alt+8 dock the
panels beside the canvas, the layers handle drags and double clicks to its
widths (kept in properties.json), narrower windows float the panels, keep a
compact window to one panel and swap the mode bar for the switcher, and the
chrome fades to half while the user works on the canvas.

Run as: side_panels_test.py PROGRAM under a session bus (dbus-run-session)
with /usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import json
import os
import sys
import time
import unittest
import warnings

import command_bar_test as bar
import seen

SURFACE = (0x10, 0x14, 0x1C)


def near(rgb, want, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(rgb, want))


def wide_poster():
    """The poster on a board far wider than tall: fitted, it takes the
    whole width the canvas is given."""
    document = bar.poster()
    document["width"] = 1400
    document["height"] = 200
    return document


class SidePanelsThroughTheProgram(bar.OwnDisplay, unittest.TestCase):
    def start(self, **env):
        saved = {k: os.environ.get(k) for k in env}
        os.environ.update(env)
        try:
            self.program = bar.Program(wide_poster())
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid

    def resize(self, width, height=900):
        p = self.program
        p.xdotool("windowsize", p.window, str(width), str(height))
        p.wait_for(lambda: self.window_width() == width, "the window %d wide" % width)
        time.sleep(0.8)  # the width rules, then the slides

    def window_width(self):
        out = self.program.xdotool("getwindowgeometry", self.program.window)
        for line in out.splitlines():
            if "Geometry:" in line:
                return int(line.split()[-1].split("x")[0])
        return 0

    def box(self, name, role=None):
        """The window box of the shown widget of that name; none when hidden."""
        for node in seen.widgets(self.pid):
            if node.name == name and (role is None or node.role == role) and node.box:
                return node.box
        return None

    def wait_box(self, name, test, what):
        deadline = time.monotonic() + 20
        while True:
            b = self.box(name)
            if test(b):
                return b
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s: %s" % (what, b))
            time.sleep(0.2)

    def settings(self):
        path = os.path.join(self.program.root, "config", "properties.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return {}

    def file_identity(self):
        """Which properties.json is there: every write puts a new file in
        its place."""
        st = os.stat(os.path.join(self.program.root, "config", "properties.json"))
        return st.st_ino, st.st_mtime_ns

    def test_panels_dock_resize_float_and_follow_the_width_rules(self):
        self.start()
        p = self.program
        seen.wait_for_widget(self.pid, lambda n: n.name == "Layers", "the Layers button")
        self.resize(1600)
        self.assertIsNone(self.box("Layers panel"))
        p.keys("F7")
        layers = self.wait_box("Layers panel", lambda b: b and b[0] == 0 and b[2] == 300,
                               "the docked layers panel")
        # The fitted board starts right of the docked panel.
        p.keys("ctrl+0")
        time.sleep(1.0)
        row = seen.pixels(p.window, (0, 450, 1600, 1), p.env)
        board = next(x for x in range(len(row) - 20)
                     if all(near(c, (255, 255, 255), 6) for c in row[x:x + 20]))
        self.assertGreater(board, layers[0] + layers[2])
        # The Layers button moved right with the canvas.
        self.assertEqual(self.box("Layers", "push button")[0], 300 + 20)

        p.keys("alt+8")
        # Waited for at its place: while it slides in it stands further right.
        self.wait_box("Properties panel", lambda b: b and b[0] == 1300 and b[2] == 300,
                      "the docked Properties panel")

        # The handle 200 px right stops at 1600 - 840 - 300; the width is
        # stored at the release.
        p.xdotool("mousemove", "--window", p.window, "300", "500")
        time.sleep(0.5)
        written = self.file_identity()
        p.xdotool("mousedown", "1")
        for step in range(1, 11):
            p.xdotool("mousemove", "--window", p.window, str(300 + 20 * step), "500")
            time.sleep(0.05)
        self.wait_box("Layers panel", lambda b: b and b[2] == 460, "the limited width")
        # Nothing is written while the handle moves ...
        self.assertEqual(self.file_identity(), written)
        p.xdotool("mouseup", "1")
        # ... and the width once it is let go.
        p.wait_for(lambda: self.settings().get("panelLeft") == 460, "panelLeft 460 stored")
        released = self.file_identity()
        time.sleep(0.5)
        self.assertEqual(self.file_identity(), released)
        # A double click on the handle gives 300.
        p.xdotool("mousemove", "--window", p.window, "460", "500")
        time.sleep(0.2)
        p.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.wait_box("Layers panel", lambda b: b and b[2] == 300, "the reset width")
        p.wait_for(lambda: self.settings().get("panelLeft") == 300, "panelLeft 300 stored")

        # 1000 wide: the same panels float over the canvas.
        self.resize(1000)
        self.assertEqual(self.box("Layers panel")[2], 300)
        self.assertEqual(self.box("Properties panel")[0], 700)
        self.assertEqual(self.box("Layers", "push button")[0], 20)
        # 850 wide: one panel at a time.
        self.resize(850)
        p.keys("F7")
        self.wait_box("Layers panel", lambda b: b is not None, "the layers panel")
        self.wait_box("Properties panel", lambda b: b is None, "Properties hidden")

        # Below 1280 the switcher, from 1280 the mode bar.
        self.resize(1279)
        self.assertIsNotNone(self.box("Modes"))
        self.assertIsNone(self.box("Mode", "page tab list"))
        self.resize(1280)
        self.assertIsNone(self.box("Modes"))
        self.assertIsNotNone(self.box("Mode", "page tab list"))

    def test_the_chrome_fades_while_the_user_works_and_wakes_near_it(self):
        self.start(MQL_IDLE_MS="300")
        p = self.program
        seen.wait_for_widget(self.pid, lambda n: n.name == "Layers", "the Layers button")
        p.xdotool("mousemove", "--window", p.window, "900", "700")
        time.sleep(1.0)
        backdrop = seen.pixels(p.window, (4, 4, 1, 1), p.env)[0]
        face = seen.pixels(p.window, (24, 20, 6, 6), p.env)
        for c in face:
            for channel, low, high in zip(c, backdrop, SURFACE):
                self.assertTrue(min(low, high) <= channel <= max(low, high), (c, backdrop))
            self.assertFalse(near(c, SURFACE, 1), (c, backdrop))
        # 30 px right of the tool dock wakes it.
        dock = self.box("Tools", "tool bar")
        p.xdotool("mousemove", "--window", p.window, str(dock[0] + dock[2] + 30),
                  str(dock[1] + dock[3] // 2))
        time.sleep(0.6)  # the theme's 300 ms fade back
        face = seen.pixels(p.window, (24, 20, 6, 6), p.env)
        self.assertTrue(all(near(c, SURFACE) for c in face), face[:4])

        # A click on empty canvas hides the unpinned layers panel; a drag
        # there does not.
        p.keys("F7")
        self.wait_box("Layers panel", lambda b: b is not None, "the layers panel")
        p.xdotool("mousemove", "--window", p.window, "1000", "820")
        time.sleep(0.2)
        p.xdotool("mousedown", "1")
        for step in range(1, 6):
            p.xdotool("mousemove", "--window", p.window, str(1000 + 10 * step), "820")
            time.sleep(0.03)
        p.xdotool("mouseup", "1")
        time.sleep(0.6)
        self.assertIsNotNone(self.box("Layers panel"))
        p.xdotool("click", "1")
        self.wait_box("Layers panel", lambda b: b is None, "the layers panel hidden")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
