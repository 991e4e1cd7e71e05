#!/usr/bin/env python3
"""The agent document tools through the real program: marqueline-beta runs
with private folders and its own socket, and this script talks to it as an
agent (and as the person) over that socket.

Usage: agent_tools_test.py PATH/TO/marqueline-beta
Needs a display (the program opens its window) and a session bus.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None


class Connection:
    def __init__(self, path, role=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(30)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 1
        if role:
            hello = self.call("client_hello", {"role": role, "name": "tools-test"})
            assert "error" not in hello, hello

    def call(self, method, params=None):
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method,
                   "params": params if params is not None else {}}
        self.next_id += 1
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        while True:
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("the program closed the socket")
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\n", 1)
            answer = json.loads(line)
            if answer.get("id") == request["id"]:
                return answer

    def result(self, method, params=None):
        answer = self.call(method, params)
        if "error" in answer:
            raise AssertionError(f"{method} refused: {answer['error']}")
        return answer["result"]

    def close(self):
        self.sock.close()


class Program:
    """One running marqueline-beta with its own folders and socket."""

    def __init__(self, direct=False, args=()):
        self.root = tempfile.mkdtemp(prefix="mql-agent-tools-")
        env = {k: v for k, v in os.environ.items() if not k.startswith("MARQUELINE_")}
        for name in ("STATE", "DATA", "CACHE", "CONFIG", "RUNTIME"):
            folder = os.path.join(self.root, name.lower())
            os.makedirs(folder, mode=0o700)
            env[f"XDG_{name}_HOME" if name != "RUNTIME" else "XDG_RUNTIME_DIR"] = folder
            env[f"MARQUELINE_{name}_DIR"] = folder
        env["HOME"] = self.root
        env["GSK_RENDERER"] = "cairo"
        env["MARQUELINE_NON_UNIQUE"] = "1"
        self.socket = os.path.join(self.root, "agent.sock")
        env["MARQUELINE_SOCKET"] = self.socket
        if direct:
            env["MARQUELINE_DIRECT_AGENT"] = "1"
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("the program ended: " + self.process.stderr.read().decode())
            if os.path.exists(self.socket):
                try:
                    Connection(self.socket).close()
                    break
                except OSError:
                    pass
            if time.monotonic() > deadline:
                raise RuntimeError("the agent socket did not appear")
            time.sleep(0.1)

    def connect(self, role=None):
        return Connection(self.socket, role)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)


def nested_frame():
    """A frame holding a frame holding a frame: three levels, each with a shape."""
    return {
        "rect": [100, 100, 300, 200], "name": "Outer", "fill": "#eeeeee",
        "children": [
            {"kind": "rect", "rect": [110, 110, 40, 20]},
            {"rect": [120, 140, 200, 100], "name": "Middle", "children": [
                {"kind": "ellipse", "rect": [130, 150, 30, 30]},
                {"rect": [170, 150, 100, 60], "name": "Inner", "children": [
                    {"kind": "text", "at": [180, 160], "text": {"content": "Hi", "size": 12}},
                ]},
            ]},
        ],
    }


def multiply(a, b):
    """The affine that applies b first, then a; each is [a, b, c, d, e, f]."""
    return [a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],
            a[0] * b[2] + a[2] * b[3], a[1] * b[2] + a[3] * b[3],
            a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]]


def page_bounds(document, object_id):
    """[x, y, width, height] on the page of an object's shape, from the
    records document_get wrote: its own transform, then each parent's."""
    by_id = {o["id"]: o for o in document["objects"]}
    record = by_id[object_id]
    m = [1, 0, 0, 1, 0, 0]
    at = record
    while at is not None:
        m = multiply(at.get("transform", [1, 0, 0, 1, 0, 0]), m)
        at = by_id.get(at.get("parent"))
    x, y, w, h = record["shape"]["rect"]
    points = [(m[0] * px + m[2] * py + m[4], m[1] * px + m[3] * py + m[5])
              for px, py in ((x, y), (x + w, y), (x, y + h), (x + w, y + h))]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return [min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)]


def approx(test, got, want):
    test.assertEqual(len(got), len(want), (got, want))
    for g, w in zip(got, want):
        test.assertAlmostEqual(g, w, places=6, msg=(got, want))


class AgentToolsThroughTheProgram(unittest.TestCase):
    def test_create_object_goes_into_the_proposal(self):
        program = Program()
        try:
            agent = program.connect("agent")
            person = program.connect()
            # The rotated parent: a frame turned 90 degrees about its centre.
            holder = agent.result("create_object", {"rect": [0, 0, 600, 600], "name": "Turned"})
            agent.result("transform", {"ids": [holder["id"]], "rotate": 90})
            spec = nested_frame()
            spec["parent"] = holder["id"]
            made = agent.result("create_object", spec)
            self.assertEqual(made["kind"], "frame")
            self.assertEqual(len(made["created"]), 6)
            approx(self, made["bounds"], [100, 100, 300, 200])

            # The agent sees its work in page coordinates, nested in the
            # rotated frame.
            mine = agent.result("document_get")
            ids = {o["id"] for o in mine["objects"]}
            self.assertIn(made["id"], ids)
            self.assertTrue(set(made["created"]) <= ids)
            by_id = {o["id"]: o for o in mine["objects"]}
            self.assertEqual(by_id[made["id"]].get("parent"), holder["id"])
            for index, want in ((0, [100, 100, 300, 200]), (1, [110, 110, 40, 20]),
                                (2, [120, 140, 200, 100]), (3, [130, 150, 30, 30]),
                                (4, [170, 150, 100, 60])):
                approx(self, page_bounds(mine, made["created"][index]), want)

            # The person's document is the committed one: nothing of it yet.
            theirs = person.result("document_get")
            self.assertNotIn(made["id"], {o["id"] for o in theirs["objects"]})
            self.assertNotIn(holder["id"], {o["id"] for o in theirs["objects"]})
            agent.close()
            person.close()
        finally:
            program.stop()

    def test_direct_agent_edits_are_undo_steps(self):
        program = Program(direct=True)
        try:
            agent = program.connect("agent")
            person = program.connect()
            made = agent.result("create_object", nested_frame())
            # The newest undo step is the agent's call.
            done = person.result("command", {"name": "zoomIn"})
            self.assertEqual(done, {"done": "zoomIn", "undo": "Create Frame"})
            theirs = person.result("document_get")
            self.assertIn(made["id"], {o["id"] for o in theirs["objects"]})
            undone = person.result("command", {"name": "undo"})
            self.assertEqual(undone["done"], "undo")
            theirs = person.result("document_get")
            self.assertNotIn(made["id"], {o["id"] for o in theirs["objects"]})
            agent.close()
            person.close()
        finally:
            program.stop()

    def test_limits_of_one_call(self):
        program = Program(direct=True)
        try:
            agent = program.connect("agent")
            children = [{"kind": "rect"} for _ in range(499)]
            made = agent.result("create_object", {"rect": [0, 0, 100, 100], "children": children})
            self.assertEqual(len(made["created"]), 500)

            children.append({"kind": "rect"})
            over = agent.call("create_object", {"rect": [0, 0, 100, 100], "children": children})
            self.assertEqual(over["error"]["code"], -32602)
            self.assertEqual(over["error"]["message"],
                             "One call makes at most 500 objects. Make the rest in a second call.")

            deep = {"children": []}
            for _ in range(8):
                deep = {"children": [deep]}
            deep["rect"] = [0, 0, 10, 10]
            refused = agent.call("create_object", deep)
            self.assertEqual(refused["error"]["code"], -32602)
            self.assertEqual(refused["error"]["message"], "Children nest at most 8 deep.")
            agent.close()
        finally:
            program.stop()

    def test_refusals_reach_the_agent_exactly(self):
        program = Program(direct=True)
        try:
            agent = program.connect("agent")
            person = program.connect()
            cases = [
                ("set_style", {"fill": "#fff"},
                 "Nothing is selected. Pass “ids”, or call select first."),
                ("group", {"ids": []}, "“ids” is empty."),
                ("transform", {"ids": ["nope"], "rotate": 5},
                 "No object has the id nope. Call document_get for the current ids."),
            ]
            for method, params, text in cases:
                answer = agent.call(method, params)
                self.assertIn("error", answer, method)
                self.assertEqual(answer["error"]["code"], -32602, method)
                self.assertEqual(answer["error"]["message"], text, method)
            # Named actions are the person's (and the spoken commands').
            for params, text in (({"name": "group"}, "Nothing is selected. Select something first."),
                                 ({"name": "undo"}, "There's nothing to undo.")):
                answer = person.call("command", params)
                self.assertIn("error", answer, params)
                self.assertEqual(answer["error"]["code"], -32602, params)
                self.assertEqual(answer["error"]["message"], text)
            agent.close()
            person.close()
        finally:
            program.stop()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
