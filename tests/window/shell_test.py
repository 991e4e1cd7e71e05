"""The window shell of the real program, read over AT-SPI and from
screenshots: the top clusters, the mode tabs and the tool dock, a mode and
a tool chosen with the pointer, and the title that follows the document.

Run as: shell_test.py PROGRAM under a session bus (dbus-run-session) with
/usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import json
import subprocess
import sys
import time
import unittest
import warnings

import pyatspi

import command_bar_test as bar
import seen

WIDTH = 1440
BAR_WIDTH = 476
BAR_TOP = 14
TAB_PITCH = 116
SURFACE = (0x10, 0x14, 0x1C)


def near(rgb, want, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(rgb, want))


def find(pid, test, what, limit=20):
    """The first accessible object for which `test(accessible)` holds."""
    deadline = time.monotonic() + limit
    while True:
        for accessible in seen._accessibles(pid):
            try:
                if test(accessible):
                    return accessible
            except Exception:
                continue
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.2)


def named(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


def children(accessible):
    return [c for c in accessible if c is not None]


def states(accessible):
    return accessible.getState()


class ShellThroughTheProgram(bar.OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = bar.Program()
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid

    def toolbar_names(self):
        tools = find(self.pid, named("tool bar", "Tools"), "the toolbar Tools")
        return [c.name for c in children(tools)]

    def click(self, x, y):
        p = self.program
        p.xdotool("mousemove", "--window", p.window, str(x), str(y))
        time.sleep(0.15)
        p.xdotool("click", "1")
        time.sleep(0.6)

    def agent(self, method):
        done = subprocess.run([bar.PROGRAM, "agent", method], env=self.program.env,
                              capture_output=True, text=True, timeout=30, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def window_name(self):
        return self.program.xdotool("getwindowname", self.program.window).strip()

    def test_the_chrome_as_a_screen_reader_reads_it_and_the_pointer_chooses(self):
        pid = self.pid
        # GTK 4.8 has no toggle-button role: a toggle is a button with a
        # pressed state.
        for name, toggle in (("Layers", True), ("Project menu", False), ("Co-op menu", False),
                             ("Properties", True)):
            found = find(pid, named("push button", name), name)
            if toggle:
                self.assertFalse(states(found).contains(pyatspi.STATE_PRESSED), name)
        layers = find(pid, named("push button", "Layers"), "Layers")
        box = layers.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.click(box.x + box.width // 2, box.y + box.height // 2)
        self.program.wait_for(lambda: states(find(pid, named("push button", "Layers"), "Layers"))
                              .contains(pyatspi.STATE_PRESSED), "Layers pressed")
        # The docked layers panel moves the chrome right; closed again, the
        # mode bar is back in the middle of the window.
        layers = find(pid, named("push button", "Layers"), "Layers")
        box = layers.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.click(box.x + box.width // 2, box.y + box.height // 2)
        self.program.wait_for(lambda: not states(find(pid, named("push button", "Layers"),
                                                      "Layers")).contains(pyatspi.STATE_PRESSED),
                              "Layers released")
        tabs = find(pid, named("page tab list", "Mode"), "the tab list Mode")
        self.assertEqual([c.name for c in children(tabs)], ["Draw", "Design", "Motion", "Optimize"])
        selected = [c.name for c in children(tabs) if states(c).contains(pyatspi.STATE_SELECTED)]
        self.assertEqual(selected, ["Design"])
        self.assertEqual(self.toolbar_names(),
                         ["Select", "Frame", "Text", "Browser View", "Hand", "", "Command bar"])

        # The Draw tab, where the bar's place and the tab pitch put it.
        left = (WIDTH - BAR_WIDTH) // 2
        self.click(left + 6 + TAB_PITCH // 2, BAR_TOP + 25)
        self.program.wait_for(lambda: self.toolbar_names()[0] == "Select (V)", "the Draw tools")
        self.assertEqual(self.toolbar_names()[:6], ["Select (V)", "Direct Selection (A)", "Brush",
                                                    "Pencil", "Pen", "Eraser"])
        tabs = find(pid, named("page tab list", "Mode"), "the tab list Mode")
        self.assertEqual([c.name for c in children(tabs) if states(c).contains(pyatspi.STATE_SELECTED)],
                         ["Draw"])

        pencil = find(pid, lambda a: a.name == "Pencil" and a.getRoleName() != "page tab",
                      "the Pencil button")
        box = pencil.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.click(box.x + box.width // 2, box.y + box.height // 2)
        tools = find(pid, named("tool bar", "Tools"), "the toolbar Tools")
        pressed = [c.name for c in children(tools) if states(c).contains(pyatspi.STATE_PRESSED)]
        self.assertEqual(pressed, ["Pencil"])
        self.assertEqual(self.agent("status_get")["tool"], "pencil")

    def test_the_screenshot_keeps_the_layouts_numbers(self):
        p = self.program
        find(self.pid, named("tool bar", "Tools"), "the toolbar Tools")
        time.sleep(0.5)
        # The Layers button's face, clear of its corners and its icon.
        face = seen.pixels(p.window, (24, 20, 6, 6), p.env)
        self.assertTrue(all(near(c, SURFACE) for c in face), face[:4])
        # The tool dock at the left middle.
        dock = seen.pixels(p.window, (23, 448, 2, 4), p.env)
        self.assertTrue(all(near(c, SURFACE) for c in dock), dock)
        # The mode bar: 476 wide and centred, between its 1 px edges.
        row = seen.pixels(p.window, (0, BAR_TOP + 47, WIDTH, 1), p.env)
        runs, start = [], None
        for x, c in enumerate(row + [(255, 255, 255)]):
            if near(c, SURFACE, 2) and start is None:
                start = x
            elif not near(c, SURFACE, 2) and start is not None:
                runs.append((start, x))
                start = None
        widest = max(runs, key=lambda r: r[1] - r[0])
        self.assertEqual((widest[0] - 1, widest[1] + 1), ((WIDTH - BAR_WIDTH) // 2,
                                                          (WIDTH + BAR_WIDTH) // 2), runs)
        # The selected tab's pill carries Design's tint over the bar.
        left = (WIDTH - BAR_WIDTH) // 2
        tint = tuple(round(s + 0.16 * (a - s)) for s, a in zip(SURFACE, (0x6E, 0x9B, 0xFF)))
        pill = seen.pixels(p.window, (left + 6 + TAB_PITCH + 4, BAR_TOP + 25, 2, 2), p.env)
        self.assertTrue(all(near(c, tint) for c in pill), (pill, tint))

    def test_the_title_follows_the_document(self):
        p = self.program
        name = "poster"
        self.assertEqual(self.window_name(), "%s — Marqueline" % name)
        p.keys("m")
        cx, cy = WIDTH // 2, 450
        p.xdotool("mousemove", "--window", p.window, str(cx - 60), str(cy - 40))
        time.sleep(0.1)
        p.xdotool("mousedown", "1")
        for i in range(1, 9):
            p.xdotool("mousemove", "--window", p.window, str(cx - 60 + 15 * i), str(cy - 40 + 10 * i))
            time.sleep(0.03)
        p.xdotool("mouseup", "1")
        p.wait_for(lambda: self.window_name() == "● %s — Marqueline" % name, "the unsaved title")
        p.keys("ctrl+s")
        p.wait_for(lambda: self.window_name() == "%s — Marqueline" % name, "the saved title")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
