"""The window's menus on the real program: a menu chip's menu and its rows'
shortcut texts read over AT-SPI, the keys inside it and the ways it closes;
the project menu's name entry; the zoom control's presets; the canvas's and
the ruler band's right-click menus; the Move dialog.

Run as: menus_test.py PROGRAM under a session bus (dbus-run-session) with
/usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import json
import sys
import time
import unittest
import warnings

import pyatspi

import command_bar_test as bar
import seen
from shell_test import find, named, states


def box_of(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.x, e.y, e.width, e.height


class MenusThroughTheProgram(bar.OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = bar.Program()
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid

    def click(self, x, y, button="1"):
        p = self.program
        p.xdotool("mousemove", "--window", p.window, str(x), str(y))
        time.sleep(0.15)
        p.xdotool("click", button)
        time.sleep(0.6)

    def click_on(self, accessible):
        x, y, w, h = box_of(accessible)
        self.click(x + w // 2, y + h // 2)

    def draw_rectangle(self):
        """Draws a rectangle around the window's centre, which it returns."""
        p = self.program
        cx, cy = 720, 450
        p.keys("m")
        p.xdotool("mousemove", "--window", p.window, str(cx - 60), str(cy - 40))
        time.sleep(0.1)
        p.xdotool("mousedown", "1")
        for i in range(1, 9):
            p.xdotool("mousemove", "--window", p.window, str(cx - 60 + 15 * i),
                      str(cy - 40 + 10 * i))
            time.sleep(0.03)
        p.xdotool("mouseup", "1")
        time.sleep(0.5)
        return cx, cy

    def menu_rows(self):
        return [n for n in seen.widgets(self.pid) if n.role == "menu item"]

    def row_shortcuts(self):
        """Each open menu row's name and the shortcut text it shows (GTK 4.8
        does not export aria-keyshortcuts: the row's own second label)."""
        rows = {}
        for accessible in seen._accessibles(self.pid):
            try:
                if accessible.getRoleName() != "menu item":
                    continue
                texts = []
                stack = [accessible]
                while stack:
                    a = stack.pop()
                    for i in reversed(range(a.childCount)):
                        c = a.getChildAtIndex(i)
                        if c.getRoleName() == "label":
                            texts.append(c.name)
                        stack.append(c)
                rows[accessible.name] = [t for t in texts if t != accessible.name]
            except Exception:
                continue
        return rows

    def save(self):
        p = self.program
        p.keys("ctrl+s")
        p.wait_for(lambda: not p.xdotool("getwindowname", p.window).startswith("\u25cf"),
                   "the document saved")

    def window_name(self):
        return self.program.xdotool("getwindowname", self.program.window).strip()

    def test_a_chip_opens_its_menu_and_closes_it_every_way(self):
        pid = self.pid
        chip = find(pid, named("push button", "Edit menu"), "the Edit chip")
        self.click_on(chip)
        self.program.wait_for(lambda: len(self.menu_rows()) > 3, "the Edit menu's rows")
        names = [r.name for r in self.menu_rows()]
        self.assertIn("Undo", names)
        # A second click on the open chip closes it.
        self.click_on(find(pid, named("push button", "Edit menu"), "the Edit chip"))
        self.program.wait_for(lambda: not self.menu_rows(), "the menu gone")
        # Escape gives the focus back to the chip.
        self.click_on(find(pid, named("push button", "Edit menu"), "the Edit chip"))
        self.program.wait_for(lambda: self.menu_rows(), "the menu again")
        self.program.keys("Down", "Escape")
        self.program.wait_for(lambda: not self.menu_rows(), "the menu gone after Escape")
        self.program.wait_for(
            lambda: states(find(pid, named("push button", "Edit menu"), "the chip"))
            .contains(pyatspi.STATE_FOCUSED), "the chip focused")
        # A press on the canvas closes the menu.
        self.click_on(find(pid, named("push button", "Edit menu"), "the Edit chip"))
        self.program.wait_for(lambda: self.menu_rows(), "the menu again")
        self.click(700, 600)
        self.program.wait_for(lambda: not self.menu_rows(), "the menu gone after a press")

    def test_rows_show_their_shortcuts_and_down_twice_runs_the_third_enabled_row(self):
        p = self.program
        p.keys("ctrl+a")
        self.save()
        before = bar.top_level(p.file)
        self.assertTrue(before)
        self.click_on(find(self.pid, named("push button", "Edit menu"), "the Edit chip"))
        p.wait_for(lambda: len(self.menu_rows()) > 3, "the Edit menu's rows")
        shortcuts = self.row_shortcuts()
        self.assertEqual(shortcuts["Undo"], ["Ctrl Z"])
        self.assertEqual(shortcuts["Redo"], ["Ctrl Shift Z"])
        self.assertEqual(shortcuts["Select All"], ["Ctrl A"])
        self.assertEqual(shortcuts["History"], [])
        # With everything selected the enabled rows start Undo, Redo, Cut;
        # nothing to undo or redo, so only Cut changes the file.
        p.keys("Down", "Down", "Return")
        p.wait_for(lambda: not self.menu_rows(), "the menu closed by Return")
        self.save()
        self.assertEqual(bar.top_level(p.file), [])

    def test_the_ruler_menu_sets_millimetres(self):
        p = self.program
        canvas = find(self.pid, named("image", "Canvas"), "the canvas")
        x, y, w, h = box_of(canvas)
        p.keys("ctrl+r")
        # The horizontal ruler is the canvas's top 20 px band, left of the
        # menu chips and right of the project button; below it the canvas's
        # own menu opens.
        self.click(x + 400, y + 30, button="3")
        find(self.pid, named("menu item", "Select All"), "the canvas menu")
        self.assertNotIn("mm", [r.name for r in self.menu_rows()])
        # The menu has the keys: Escape closes it.
        p.keys("Escape")
        p.wait_for(lambda: not self.menu_rows(), "the canvas menu closed by Escape")
        self.click(x + 400, y + 10, button="3")
        self.click_on(find(self.pid, named("menu item", "mm"), "the mm row"))
        p.wait_for(lambda: not self.menu_rows(), "the menu gone")
        self.save()
        with open(p.file, encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual(saved["rulers"]["unit"], "mm", saved.get("rulers"))
        # Opened again, the band's menu marks millimetres as the unit in use.
        self.click(x + 400, y + 10, button="3")
        p.wait_for(lambda: [(r.name, r.description) for r in self.menu_rows()
                            if r.description] == [("mm", "On")], "mm marked On")

    def test_the_project_menu_renames_and_escape_keeps_the_name(self):
        # A document without a file: its title is its name.
        self.program.stop()
        self.program = bar.Program(files=lambda root: [])
        self.addCleanup(self.program.stop)
        pid = self.pid = self.program.process.pid
        before = self.window_name()
        self.click_on(find(pid, lambda a: a.name.startswith("Project menu"), "the project button"))
        entry = find(pid, lambda a: a.name == "Project name", "the name entry")
        self.click_on(entry)
        self.program.keys("ctrl+a")
        self.program.type("Flyer")
        self.program.keys("Escape")
        time.sleep(0.5)
        self.assertEqual(self.window_name(), before)
        self.assertNotIn("Flyer", before)
        self.click_on(find(pid, lambda a: a.name.startswith("Project menu"), "the project button"))
        self.click_on(find(pid, lambda a: a.name == "Project name", "the name entry"))
        self.program.keys("ctrl+a")
        self.program.type("Flyer")
        self.program.keys("Return")
        # Unsaved now: "● Flyer — Marqueline".
        self.program.wait_for(lambda: "Flyer — " in self.window_name(), "the new name")
        self.assertEqual(self.menu_rows(), [])

    def test_the_zoom_control_zooms_to_a_preset(self):
        pid = self.pid
        self.click_on(find(pid, named("push button", "Zoom level"), "the zoom control"))
        self.click_on(find(pid, named("menu item", "200%"), "the 200% row"))
        self.program.wait_for(lambda: any(n.role == "label" and n.name == "200%"
                                          for n in seen.widgets(pid)), "the label 200%")
        self.assertEqual(self.menu_rows(), [])
        self.program.wait_for(
            lambda: states(find(pid, named("image", "Canvas"), "the canvas"))
            .contains(pyatspi.STATE_FOCUSED), "the canvas focused")

    def test_more_actions_deletes_the_object_under_a_right_click(self):
        pid = self.pid
        p = self.program
        # A rectangle drawn where the pointer will be.
        cx, cy = self.draw_rectangle()
        p.keys("Escape", "ctrl+s")
        p.wait_for(lambda: not p.xdotool("getwindowname", p.window).startswith("\u25cf"),
                   "the rectangle saved")
        before = bar.objects(p.file)
        self.click(cx, cy, button="3")
        delete = find(pid, named("menu item", "Delete"), "the Delete row")
        self.click_on(delete)
        self.program.wait_for(lambda: not self.menu_rows(), "the menu gone")
        self.program.keys("ctrl+s")
        self.program.wait_for(lambda: len(bar.objects(self.program.file)) == len(before) - 1,
                              "one object fewer in the saved file")
        # One undo step brings it back.
        self.program.keys("ctrl+z", "ctrl+s")
        self.program.wait_for(lambda: len(bar.objects(self.program.file)) == len(before),
                              "the object back")

    def test_object_move_dialog_moves_the_selection_as_one_step(self):
        p = self.program
        self.draw_rectangle()
        p.keys("ctrl+s")
        p.wait_for(lambda: not p.xdotool("getwindowname", p.window).startswith("\u25cf"),
                   "the rectangle saved")
        before = bar.objects(p.file)
        drawn = before[-1]
        self.click_on(find(self.pid, named("push button", "Object menu"), "the Object chip"))
        self.click_on(find(self.pid, named("menu item", "Move\u2026"), "the Move row"))
        found = []
        p.wait_for(lambda: found.append(p.xdotool("search", "--onlyvisible", "--name", "^Move$")
                                        .split()) or found[-1], "the Move dialog")
        # No window manager: the keys go where the input focus is put.
        p.xdotool("windowfocus", "--sync", found[-1][0])
        time.sleep(0.3)
        # The first field has the focus: 10 across, then OK by Enter.
        p.keys("ctrl+a")
        p.type("10")
        p.keys("Return")
        time.sleep(0.5)
        p.xdotool("windowfocus", "--sync", p.window)
        time.sleep(0.3)
        p.keys("ctrl+s")
        p.wait_for(lambda: bar.objects(p.file) != before, "the moved rectangle saved")
        after = next(o for o in bar.objects(p.file) if o["id"] == drawn["id"])
        self.assertNotEqual(after, drawn)
        p.keys("ctrl+z", "ctrl+s")
        p.wait_for(lambda: bar.objects(p.file) == before, "one undo step back")

    def brush_mode(self):
        """The saved document's brush mode: the "brush" of its "draw" member."""
        with open(self.program.file, encoding="utf-8") as f:
            stack = [json.load(f)]
        while stack:
            value = stack.pop()
            if isinstance(value, dict):
                draw = value.get("draw")
                if isinstance(draw, dict) and "brush" in draw:
                    return draw["brush"]
                stack.extend(value.values())
            elif isinstance(value, list):
                stack.extend(value)
        return None

    def test_a_long_press_on_the_brush_chooses_stroke_as_one_step(self):
        p = self.program
        pid = self.pid
        self.click_on(find(pid, named("page tab", "Draw"), "the Draw tab"))
        brush = find(pid, lambda a: a.name == "Brush" and a.getRoleName() in
                     ("push button", "toggle button"), "the Brush tool")
        x, y, w, h = box_of(brush)
        p.xdotool("mousemove", "--window", p.window, str(x + w // 2), str(y + h // 2))
        time.sleep(0.15)
        p.xdotool("mousedown", "1")
        time.sleep(1.0)
        p.xdotool("mouseup", "1")
        rows = {}
        p.wait_for(lambda: rows.update({a.name: a for a in seen._accessibles(pid)
                                        if a.name in ("Fill", "Stroke")
                                        and a.getRoleName() != "label"}) or len(rows) == 2,
                   "the draw menu's rows")
        self.assertTrue(states(rows["Fill"]).contains(pyatspi.STATE_PRESSED))
        self.assertFalse(states(rows["Stroke"]).contains(pyatspi.STATE_PRESSED))
        # The popover is a surface of its own, which window coordinates do
        # not reach: the row is pressed as a screen reader presses it.
        seen.press(pid, "Stroke", role=rows["Stroke"].getRoleName())
        p.wait_for(lambda: p.xdotool("getwindowname", p.window).startswith("\u25cf"),
                   "the document changed")
        self.save()
        self.assertEqual(self.brush_mode(), "Stroke")
        p.keys("ctrl+z")
        self.save()
        self.assertNotEqual(self.brush_mode(), "Stroke")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
