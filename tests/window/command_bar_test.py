"""The command bar of the real program, driven by keys through xdotool.

Run as: command_bar_test.py PROGRAM. Needs Xvfb (the program gets an X
server of its own), xdotool and a session bus, as the program does.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None


FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mqli",
                       "structure.mqli")


def poster():
    """The fixture with a second layer holding a copy of its first shape:
    Select All selects the two layers."""
    with open(FIXTURE, encoding="utf-8") as f:
        document = json.load(f)
    layer = "00000000-0000-4000-8000-00000000000b"
    shape = dict(next(o for o in document["objects"] if o.get("parent")))
    shape.update({"id": "00000000-0000-4000-8000-0000000000f1", "parent": layer})
    document["objects"] += [{"id": layer, "kind": "layer", "name": "Front"}, shape]
    return document


def objects(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["objects"]


def top_level(path):
    """The saved objects on the page itself, which Select All selects."""
    return [o for o in objects(path) if not o.get("parent")]


def private_display():
    """An Xvfb larger than the window, and its display name."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


class OwnDisplay:
    """Gives the test class's programs an X server of their own, so that no
    other test's window takes their clicks or their keys."""

    @classmethod
    def setUpClass(cls):
        cls.server, display = private_display()
        cls.outer_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display

    @classmethod
    def tearDownClass(cls):
        if cls.outer_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = cls.outer_display
        cls.server.terminate()
        cls.server.wait(10)


class Program:
    """One marqueline-beta on a copy of a small file (the poster unless
    another document is given), with folders of its own. `files`, given the
    program's folder, names the files it is started with instead."""

    def __init__(self, document=None, files=None):
        self.root = tempfile.mkdtemp(prefix="mql-command-bar-")
        env = {k: v for k, v in os.environ.items() if not k.startswith("MARQUELINE_")}
        for name in ("STATE", "DATA", "CACHE", "CONFIG", "RUNTIME"):
            folder = os.path.join(self.root, name.lower())
            os.makedirs(folder, mode=0o700)
            env[f"XDG_{name}_HOME" if name != "RUNTIME" else "XDG_RUNTIME_DIR"] = folder
            env[f"MARQUELINE_{name}_DIR"] = folder
        env.update({"HOME": self.root, "GSK_RENDERER": "cairo", "MARQUELINE_NON_UNIQUE": "1",
                    "MARQUELINE_SOCKET": os.path.join(self.root, "agent.sock")})
        self.file = os.path.join(self.root, "poster.mqli")
        with open(self.file, "w", encoding="utf-8") as f:
            json.dump(poster() if document is None else document, f)
        self.log = os.path.join(self.root, "state", "app.log")
        self.env = env
        self.err = open(os.path.join(self.root, "stderr.txt"), "w+", encoding="utf-8")
        args = [self.file] if files is None else files(self.root)
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.err)
        # The main window, not an alert it opened with.
        found = self.xdotool("search", "--sync", "--onlyvisible", "--pid",
                             str(self.process.pid), "--name", " — Marqueline$", timeout=60)
        self.window = found.split()[0]
        # Under Xvfb there is no window manager: the keys go where the
        # input focus is.
        self.xdotool("windowfocus", "--sync", self.window)
        time.sleep(0.5)

    def xdotool(self, *args, timeout=20):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout, check=False)
        if done.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def keys(self, *names):
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)
            time.sleep(0.25)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)
        time.sleep(0.4)

    def log_lines(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, test, what, limit=20):
        deadline = time.monotonic() + limit
        while not test():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.1)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.err.close()
        shutil.rmtree(self.root, ignore_errors=True)


class CommandBarThroughTheProgram(OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.addCleanup(self.program.stop)

    def saved_opacities(self, before):
        p = self.program
        p.wait_for(lambda: os.path.getmtime(p.file) != before, "the save")
        time.sleep(0.3)
        return [o.get("opacity", 1) for o in top_level(p.file)]

    def test_a_typed_line_is_one_undo_step_and_a_note(self):
        p = self.program
        p.keys("ctrl+a", "slash")
        p.type("opacity 50")
        p.keys("Return", "Escape")
        before = os.path.getmtime(p.file)
        p.keys("ctrl+s")
        opacities = self.saved_opacities(before)
        self.assertEqual(len(opacities), 2)
        self.assertEqual(opacities, [0.5] * len(opacities), p.log_lines())
        self.assertTrue(any(line.endswith("opacity 50: Done: opacity 50") for line in p.log_lines()),
                        p.log_lines())
        # One undo takes the whole line back. Under load the keys can come
        # before the closed bar has handed the focus back, and the entry
        # takes Ctrl+Z for its own text: press it again only while no undo
        # of the document has been noted, so a second step is never undone.
        before = os.path.getmtime(p.file)
        undone = lambda: any(": Undid " in line for line in p.log_lines())
        for _ in range(3):
            p.keys("ctrl+z")
            try:
                p.wait_for(undone, "the undo", limit=4)
                break
            except AssertionError:
                continue
        self.assertTrue(undone(), p.log_lines())
        p.keys("ctrl+s")
        self.assertEqual(self.saved_opacities(before), [1] * len(opacities))

    def test_plain_words_without_an_agent_change_nothing(self):
        p = self.program
        original = sorted((o["id"], o.get("opacity", 1)) for o in objects(p.file))
        p.keys("slash")
        p.type("hello there friend")
        p.keys("Return")
        want = "hello there friend: Claude is not connected. Not run: hello there friend"
        p.wait_for(lambda: any(line.endswith(want) for line in p.log_lines()), "the note")
        before = os.path.getmtime(p.file)
        p.keys("Escape", "ctrl+s")
        p.wait_for(lambda: os.path.getmtime(p.file) != before, "the save")
        time.sleep(0.3)
        self.assertEqual(sorted((o["id"], o.get("opacity", 1)) for o in objects(p.file)
                                if o["id"] in dict(original)), original)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
