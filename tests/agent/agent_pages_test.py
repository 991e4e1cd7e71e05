#!/usr/bin/env python3
"""Pages through the real program: the agent's `page` method and the pages
methods over the socket, each change one undo step the window takes back.

Usage: agent_pages_test.py PATH/TO/marqueline-beta
Needs a display (the program opens its window) and a session bus; the
thumbnail test needs mql-render beside the program and ImageMagick.
"""

import os
import shutil
import subprocess
import tempfile
import sys
import time
import unittest

import agent_tools_test as tools


def names(answer):
    return [p["name"] for p in answer["pages"]]


class PagesThroughTheProgram(unittest.TestCase):
    def setUp(self):
        self.program = tools.Program(direct=True)
        self.agent = self.program.connect("agent")
        self.person = self.program.connect()

    def tearDown(self):
        self.agent.close()
        self.person.close()
        self.program.stop()

    def current_page(self):
        return self.person.result("document_get")["currentPage"]

    def undo(self):
        self.assertEqual(self.person.result("command", {"name": "undo"})["done"], "undo")

    def test_page_method_changes_are_undo_steps(self):
        added = self.agent.result("page", {"action": "add", "name": " Home  Page "})
        self.assertEqual(added["page"]["name"], "Home Page")
        self.assertTrue(added["page"]["current"])
        self.assertEqual(names(added), ["Page 1", "Home Page"])
        self.assertEqual(self.current_page(), added["page"]["id"])

        renamed = self.agent.result("page", {"action": "rename", "page": "home page",
                                             "name": "Cover"})
        self.assertEqual(names(renamed), ["Page 1", "Cover"])
        copied = self.agent.result("page", {"action": "duplicate", "page": "Cover"})
        self.assertEqual(names(copied), ["Page 1", "Cover", "Cover copy"])
        shown = self.agent.result("page", {"action": "show", "page": "Page 1"})
        self.assertTrue(shown["page"]["current"])

        # A rectangle sent to a page whose top object is a frame lands in it,
        # above its children.
        frame = self.agent.result("create_object", {"rect": [0, 0, 300, 200], "name": "Board",
                                                    "children": [{"kind": "rect",
                                                                  "rect": [10, 10, 20, 20]}]})
        self.agent.result("page", {"action": "show", "page": "Cover"})
        rect = self.agent.result("create_object", {"kind": "rect", "rect": [50, 60, 30, 40]})
        self.agent.result("page", {"action": "move_objects", "page": "Page 1",
                                   "ids": [rect["id"]]})
        self.agent.result("page", {"action": "show", "page": "Page 1"})
        document = self.person.result("document_get")
        moved = next(o for o in document["objects"] if o["id"] == rect["id"])
        self.assertEqual(moved.get("parent"), frame["id"], (moved, frame))

        # Each change is one step: the move, then the rename and the add.
        self.undo()
        document = self.person.result("document_get")
        # Back on the page it came from, which the window shows again.
        self.assertEqual(document["currentPage"], renamed["page"]["id"])
        back = next(o for o in document["objects"] if o["id"] == rect["id"])
        self.assertNotEqual(back.get("parent"), frame["id"])
        for _ in range(3):  # the rectangle, the frame, the copy
            self.undo()
        # The rename, with Ctrl+Z in the window.
        self.press("ctrl+z")
        end = time.monotonic() + 20
        while time.monotonic() < end:
            pages = [p["name"] for p in self.person.result("document_get")["pages"]]
            if pages == ["Page 1", "Home Page"]:
                break
            time.sleep(0.05)
        self.assertEqual(pages, ["Page 1", "Home Page"])

    def press(self, key):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(self.program.process.pid)], capture_output=True, text=True,
                               timeout=30)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=30)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", window, key],
                       check=True, timeout=30)

    def wait_for_page(self, page):
        end = time.monotonic() + 20
        while self.current_page() != page and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(self.current_page(), page)

    def test_ctrl_page_down_steps_through_the_pages(self):
        self.agent.result("page", {"action": "add", "name": "Two"})
        listed = self.agent.result("page", {"action": "add", "name": "Three"})
        ids = [p["id"] for p in listed["pages"]]
        self.agent.result("page", {"action": "show", "page": "Page 1"})
        self.press("ctrl+Next")
        self.wait_for_page(ids[1])
        self.agent.result("page", {"action": "show", "page": "Three"})
        self.press("ctrl+Next")
        self.wait_for_page(ids[0])
        self.press("ctrl+Prior")
        self.wait_for_page(ids[2])

    def test_refusals_change_nothing(self):
        before = self.person.result("document_get")["pages"]
        for params, code, text in (
                ({"action": "rename", "name": "   "}, -32602,
                 "“name” is empty: give the page a name."),
                ({"action": "add", "name": "a\u0007b"}, -32602,
                 "A page name cannot hold control characters."),
                ({"action": "show"}, -32602, "“page” is required: the page to show."),
                ({"action": "show", "page": "Foo"}, -32602, "There is no page “Foo”."),
                ({"action": "reorder", "index": 0}, -32603,
                 "The method “page” is not implemented in this build yet.")):
            answer = self.agent.call("page", params)
            self.assertIn("error", answer, params)
            self.assertEqual((answer["error"]["code"], answer["error"]["message"]),
                             (code, text), params)
        self.assertEqual(self.person.result("document_get")["pages"], before)

    def test_pages_methods(self):
        self.agent.result("page", {"action": "add", "name": "Second"})
        listed = self.person.result("page_status_set", {"page": "Page 1", "state": "working",
                                                        "label": "Layout"})
        first = listed["pages"][0]
        self.assertEqual((first["state"], first["label"]), ("working", "Layout"))
        deleted = self.person.result("page_delete", {"page": "Page 1"})
        self.assertEqual([p["name"] for p in deleted["pages"]], ["Second"])
        undone = self.person.result("page_undo", deleted["undo"])
        self.assertEqual(undone["pages"][0]["state"], "working")
        self.agent.result("create_object", {"kind": "rect", "rect": [0, 0, 10, 10]})
        answer = self.person.call("page_undo", {})
        self.assertEqual(answer["error"]["message"], "The last step is not a page step.")


FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mqli",
                       "builder.mqli")


class ThumbnailsOfTheProgram(unittest.TestCase):
    def test_thumbnail_matches_the_rendered_page(self):
        work = tempfile.mkdtemp(prefix="mql-thumbs-")
        try:
            document = os.path.join(work, "builder.mqli")
            shutil.copy(FIXTURE, document)
            program = tools.Program(direct=True, args=(document,))
            try:
                self.check(program, work, document)
            finally:
                program.stop()
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def wait_for(self, person, changed):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            listed = person.result("pages_list")
            current = next(p for p in listed["pages"] if p["current"])
            if changed(current):
                return current
            time.sleep(0.1)
        self.fail("the thumbnail was not written")

    def check(self, program, work, document):
        person = program.connect()
        agent = program.connect("agent")
        page = self.wait_for(person, lambda p: "thumbnail_ms" in p)
        thumb = page["thumbnail"]
        self.assertEqual(os.stat(thumb).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(os.path.dirname(thumb)).st_mode & 0o777, 0o700)
        size = subprocess.run(["identify", "-format", "%w", thumb], capture_output=True,
                              text=True, check=True).stdout
        self.assertEqual(size, "352")
        render = os.path.join(os.path.dirname(tools.PROGRAM), "mql-render")
        full = os.path.join(work, "full.png")
        subprocess.run([render, document, full], check=True, timeout=60)
        scaled = os.path.join(work, "scaled.png")
        subprocess.run(["convert", full, "-resize", "352x", scaled], check=True)
        compared = subprocess.run(["compare", "-metric", "MAE", scaled, thumb, "null:"],
                                  capture_output=True, text=True)
        normalised = float(compared.stderr.split("(")[1].split(")")[0])
        self.assertLessEqual(normalised * 255, 3, compared.stderr)

        # A page switch with nothing changed writes nothing again.
        written = os.stat(thumb).st_mtime_ns
        other = agent.result("page", {"action": "add", "name": "Other"})
        agent.result("page", {"action": "show", "page": page["name"]})
        time.sleep(1.0)
        self.assertEqual(os.stat(thumb).st_mtime_ns, written)
        # An edit of the page does.
        self.assertEqual(len(other["pages"]), 2)
        agent.result("create_object", {"kind": "rect", "rect": [10, 10, 50, 50],
                                        "fill": "#ff0000"})
        self.wait_for(person, lambda p: os.stat(thumb).st_mtime_ns != written)
        agent.close()
        person.close()


if __name__ == "__main__":
    tools.PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
