"""What a first-time user meets on the real program: the files named on the
command line, the keys the window lists, and an agent asking it to quit,
with what shows read over AT-SPI.

Run as: first_use_test.py PROGRAM under a session bus (dbus-run-session)
with /usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import warnings

import command_bar_test as bar
import seen


def title(pid):
    return next((n.name for n in seen.widgets(pid) if n.role == "frame" and
                 n.name.endswith(" — Marqueline")), None)


class FirstUse(bar.OwnDisplay, unittest.TestCase):
    def start(self, files=None):
        self.program = bar.Program(files=files)
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid
        return self.program

    def says(self, text):
        return seen.wait_for_widget(self.pid, lambda n: n.role == "label" and n.name == text,
                                    "%r on screen" % text)

    def wait_title(self, want):
        self.program.wait_for(lambda: title(self.pid) == want, "the title %r" % want)

    def ended(self, limit=20):
        try:
            self.program.process.wait(limit)
            return True
        except subprocess.TimeoutExpired:
            return False

    def agent(self, method):
        p = self.program
        done = subprocess.run([bar.PROGRAM, "agent", method], env=p.env, capture_output=True,
                              text=True, timeout=30, check=False)
        return done.returncode, done.stdout, done.stderr

    def test_help_and_two_files_agree(self):
        done = subprocess.run([bar.PROGRAM, "--help"], capture_output=True, text=True, timeout=30,
                              check=True)
        self.assertIn("opens the first file", done.stdout)
        self.assertIn("names the other files, which it does not open", done.stdout)

        def two(root):
            second = os.path.join(root, "second.mqli")
            shutil.copy(os.path.join(root, "poster.mqli"), second)
            return [os.path.join(root, "poster.mqli"), second]

        self.start(files=two)
        self.says("Open: Opened poster.mqli only; not opened: second.mqli. Marqueline opens "
                  "one file at a time: open the others from the Project menu.")
        self.wait_title("poster — Marqueline")

    def test_a_missing_file_is_named_and_save_writes_it(self):
        p = self.start(files=lambda root: [os.path.join(root, "new poster.mqli")])
        wanted = os.path.join(p.root, "new poster.mqli")
        self.says("Open: \u201cnew poster.mqli\u201d was not found. This new document takes "
                  "its name: Save writes it there.")
        self.wait_title("new poster — Marqueline")
        self.assertFalse(os.path.exists(wanted))
        p.keys("ctrl+s")
        p.wait_for(lambda: os.path.exists(wanted), "the save under the name given")
        time.sleep(0.3)
        with open(wanted, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["format"], "marqueline")

    def test_the_keys_the_window_lists_act(self):
        p = self.start()
        # Ctrl+Shift+P: the Place chooser.
        p.keys("ctrl+shift+p")
        seen.wait_for_widget(self.pid, lambda n: n.name == "Place", "the Place chooser")
        seen.press(self.pid, "Cancel")
        p.wait_for(lambda: not any(n.name == "Place" for n in seen.widgets(self.pid)),
                   "the chooser to close")
        p.xdotool("windowfocus", "--sync", p.window)
        time.sleep(0.5)
        # Ctrl+N: a new document in place of the unchanged poster.
        p.keys("ctrl+n")
        self.wait_title("Untitled — Marqueline")
        # Ctrl+W: the window closes, and with it the program.
        p.keys("ctrl+w")
        self.assertTrue(self.ended(), "Ctrl+W left the window open")

    def test_a_newer_file_says_it_is_locked_when_a_drawing_is_refused(self):
        newer = bar.poster()
        newer["version"] = 8
        self.program = bar.Program(document=newer)
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid
        p = self.program
        self.says("Opened read-only: version 8 is newer than this build. "
                  "Save a copy keeps every key.")
        # Drawing a rectangle is refused, and the window says why.
        shown = p.xdotool("getwindowgeometry", "--shell", p.window)
        size = dict(line.split("=", 1) for line in shown.split())
        cx, cy = int(size["WIDTH"]) // 2, int(size["HEIGHT"]) // 2
        p.keys("m")
        p.xdotool("mousemove", "--window", p.window, str(cx - 100), str(cy - 80))
        time.sleep(0.1)
        p.xdotool("mousedown", "1")
        time.sleep(0.3)
        for i in range(1, 11):
            p.xdotool("mousemove", "--window", p.window, str(cx - 100 + 20 * i), str(cy - 80 + 10 * i))
            time.sleep(0.03)
        p.xdotool("mouseup", "1")
        self.says("Locked: The document is locked. Unlock it from the project menu "
                  "(Unlock Document) to change it.")

    def test_an_agent_quits_the_program_after_the_question(self):
        p = self.start()
        # Unsaved work: the question shows and the program stays.
        p.keys("ctrl+a", "Delete")
        self.program.wait_for(lambda: (title(self.pid) or "").startswith("\u25cf "), "the change")
        code, out, err = self.agent("quit_app")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out), {"quitting": True})
        self.says("Save changes to poster.mqli?")
        self.assertFalse(self.ended(limit=2), "quit over unsaved work without asking")
        seen.press(self.pid, "Don\u2019t Save")
        self.assertTrue(self.ended(), "Don't Save left the program running")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
