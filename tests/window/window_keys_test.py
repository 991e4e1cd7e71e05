"""The window's keys and drawing tools on the real program, through xdotool:
delete and undo, nudges, the rectangle and the pen, each checked in the
file the program saves.

Run as: window_keys_test.py PROGRAM. Needs Xvfb, xdotool and a session bus:
the program gets an X server of its own, so that no other test's window
takes its clicks or its keys.
"""

import json
import os
import sys
import time
import unittest

import command_bar_test as bar

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mqli",
                       "window_keys.mqli")
ORIGINAL = {"00000000-0000-4000-8000-0000000000a1", "00000000-0000-4000-8000-0000000000b2"}


def document():
    with open(FIXTURE, encoding="utf-8") as f:
        return json.load(f)


def left_edges(objects):
    """The smallest anchor x of each original shape, by id."""
    return {o["id"]: min(n["anchor"][0] for c in o["path"]["contours"] for n in c["nodes"])
            for o in objects if o["id"] in ORIGINAL}


class WindowKeysThroughTheProgram(bar.OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = bar.Program(document())
        self.addCleanup(self.program.stop)

    def save(self):
        """Ctrl+S, and the objects of the file it writes."""
        p = self.program
        before = os.path.getmtime(p.file)
        time.sleep(0.05)
        p.keys("ctrl+s")
        p.wait_for(lambda: os.path.getmtime(p.file) != before, "the save")
        time.sleep(0.3)
        return bar.objects(p.file)

    def click(self, x, y):
        p = self.program
        p.xdotool("mousemove", "--window", p.window, str(x), str(y))
        time.sleep(0.1)
        p.xdotool("click", "1")
        time.sleep(0.6)  # apart, never a double click

    def drag(self, x0, y0, x1, y1):
        p = self.program
        p.xdotool("mousemove", "--window", p.window, str(x0), str(y0))
        time.sleep(0.1)
        p.xdotool("mousedown", "1")
        time.sleep(0.6)
        steps = 10
        for i in range(1, steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            p.xdotool("mousemove", "--window", p.window, str(x), str(y))
            time.sleep(0.03)
        time.sleep(0.1)
        p.xdotool("mouseup", "1")
        time.sleep(0.4)

    def centre(self):
        """The middle of the window, where the board shows at zoom 1: it is
        smaller than the window and the first fit never enlarges."""
        p = self.program
        shown = p.xdotool("getwindowgeometry", "--shell", p.window)
        size = dict(line.split("=", 1) for line in shown.split())
        return int(size["WIDTH"]) // 2, int(size["HEIGHT"]) // 2

    def test_delete_undo_and_nudges_reach_the_file(self):
        p = self.program
        start = left_edges(bar.objects(p.file))
        p.keys("ctrl+a", "BackSpace")
        saved = self.save()
        self.assertFalse(ORIGINAL & {o["id"] for o in saved}, p.log_lines())

        p.keys("ctrl+z")
        self.assertEqual(left_edges(self.save()), start, p.log_lines())

        p.keys("ctrl+a", "shift+Right", "shift+Right", "shift+Right")
        self.assertEqual(left_edges(self.save()), {k: v + 30 for k, v in start.items()},
                         p.log_lines())
        p.keys("ctrl+z")
        self.assertEqual(left_edges(self.save()), {k: v + 20 for k, v in start.items()},
                         "one undo takes back one nudge")

    def test_the_rectangle_and_pen_tools_draw_in_the_window(self):
        p = self.program
        cx, cy = self.centre()
        p.keys("m")
        self.drag(cx - 100, cy - 50, cx + 100, cy + 50)
        p.keys("Escape")
        rects = [o for o in self.save() if o.get("name") == "Rectangle"]
        self.assertEqual(len(rects), 1, p.log_lines())
        self.assertEqual(rects[0]["shape"]["rect"][2:], [200, 100], rects[0])
        corners = [n["anchor"] for c in rects[0]["path"]["contours"] for n in c["nodes"]]
        xs, ys = [a[0] for a in corners], [a[1] for a in corners]
        self.assertEqual((max(xs) - min(xs), max(ys) - min(ys)), (200, 100), rects[0])

        p.keys("p")
        self.click(cx - 150, cy + 80)
        self.click(cx + 150, cy + 80)
        p.keys("Return")
        paths = [o for o in self.save() if o.get("name") == "Path"]
        self.assertEqual(len(paths), 1, p.log_lines())
        nodes = [n["anchor"] for c in paths[0]["path"]["contours"] for n in c["nodes"]]
        self.assertEqual(len(nodes), 2, paths[0])
        self.assertAlmostEqual(nodes[1][0] - nodes[0][0], 300, delta=1e-6)


if __name__ == "__main__":
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
