#!/usr/bin/env python3
"""An agent's proposal from its first edit to the person's answer, through the
real program: the agent makes a card, which arrives as a proposal; it reads
the proposal back and ends its turn; the person presses Return in the window
to keep it (xdotool) or Escape to discard a second one; a second agent
connection polls events_wait and hears which.

Usage: proposal_scenario_test.py PATH/TO/marqueline-beta [socket|mcp]
  socket: the agent is a socket client (the default);
  mcp:    the agent is the MCP SDK's client driving `marqueline-beta --mcp`
          (tests/js, installed by scripts/install-deps).
Needs a display (the program opens its window) and a session bus.
"""

import json
import os
import subprocess
import sys
import threading
import time
import unittest

import harness

MODE = "socket"
HERE = os.path.dirname(os.path.abspath(__file__))
ASK = "Offer alternatives: call tray_add with kind \"alternative\" for each idea."
FINISHED = "The user now presses Accept to keep it or Deny to discard it."


class SocketAgent:
    def __init__(self, box):
        self.client = harness.Client(box.socket)
        hello = self.client.call("client_hello", {"role": "agent", "name": "scenario"})
        assert "result" in hello, hello

    def call(self, method, params=None):
        answer = self.client.call(method, params if params is not None else {})
        if "error" in answer:
            raise AssertionError(f"{method} refused: {answer['error']}")
        return answer["result"]

    def close(self):
        self.client.close()


class McpAgent:
    """The SDK's client in node, one tool call per line (tests/js/mcp_agent.mjs)."""

    def __init__(self, box):
        script = os.path.join(HERE, "..", "js", "mcp_agent.mjs")
        self.proc = subprocess.Popen(["node", script, harness.PROGRAM], env=box.env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        ready = json.loads(self.proc.stdout.readline())
        assert ready.get("ready"), ready

    def call(self, method, params=None):
        self.proc.stdin.write(json.dumps({"tool": method, "arguments": params or {}}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        assert line, "the MCP client ended"
        answer = json.loads(line)
        if answer["isError"]:
            raise AssertionError(f"{method} refused: {answer['text']}")
        return json.loads(answer["text"])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)


class Poller(threading.Thread):
    """A second agent connection that waits for events and keeps them."""

    def __init__(self, box):
        super().__init__(daemon=True)
        self.client = harness.Client(box.socket, timeout=60)
        assert "result" in self.client.call("client_hello", {"role": "agent", "name": "poller"})
        # From here on, nothing is missed.
        self.client.call("events_wait", {"timeout_ms": 0})
        self.events = []
        self.lock = threading.Lock()
        self.stopping = False

    def run(self):
        while not self.stopping:
            answer = self.client.call("events_wait", {"timeout_ms": 300})
            with self.lock:
                self.events.extend(answer["result"]["events"])

    def wait_for(self, kind, limit=30):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            with self.lock:
                found = [e for e in self.events if e["kind"] == kind]
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError(f"no {kind} event; heard {self.events}")

    def stop(self):
        self.stopping = True
        self.join(10)
        self.client.close()


def object_ids(document):
    return {o["id"] for o in document["objects"]}


CARD = {"rect": [40, 40, 240, 160], "name": "Card",
        "children": [{"kind": "rect", "rect": [60, 60, 80, 40], "name": "Inner"}]}


class ProposalScenario(unittest.TestCase):
    def test_return_keeps_and_escape_discards(self):
        box = harness.Sandbox()
        proc = box.start()
        try:
            harness.wait_for_socket(box.socket, proc)
            person = harness.Client(box.socket)
            poller = Poller(box)
            poller.start()
            agent = McpAgent(box) if MODE == "mcp" else SocketAgent(box)
            self.keeps(proc, agent, person, poller)
            self.discards(proc, agent, person, poller)
            agent.close()
            poller.stop()
            person.close()
        finally:
            harness.stop(proc)
            box.close()

    def person_reads(self, person, method, params=None):
        answer = person.call(method, params if params is not None else {})
        self.assertIn("result", answer, answer)
        return answer["result"]

    def keeps(self, proc, agent, person, poller):
        made = agent.call("create_object", CARD)
        both = {made["id"], *made["created"]}
        self.assertEqual(len(both), 2)
        self.assertFalse(both & object_ids(self.person_reads(person, "document_get")))

        got = agent.call("proposal_get")
        self.assertEqual(got["state"], "open")
        self.assertIn("Added 2 objects: Card, Inner", got["changes"])
        self.assertEqual(got["counts"]["added"], 2)

        finished = agent.call("proposal_finish", {"title": "Add a card"})
        self.assertEqual(finished, {"proposal": True, "title": "AI: Add a card",
                                    "note": FINISHED})
        self.assertEqual(agent.call("proposal_get")["state"], "finished")

        harness.press(proc, "Return")
        accepted = poller.wait_for("proposal_accepted")
        self.assertEqual(accepted["title"], "Add a card")
        self.assertEqual(accepted["changes"]["added"], 2)
        self.assertTrue(both <= object_ids(self.person_reads(person, "document_get")))
        # One undo step, carrying the title, takes both away.
        self.assertEqual(self.person_reads(person, "command", {"name": "zoomIn"})["undo"],
                         "AI: Add a card")
        self.person_reads(person, "command", {"name": "undo"})
        self.assertFalse(both & object_ids(self.person_reads(person, "document_get")))
        self.person_reads(person, "command", {"name": "redo"})
        self.assertTrue(both <= object_ids(self.person_reads(person, "document_get")))
        self.assertEqual(agent.call("proposal_get"), {"state": "none"})

    def discards(self, proc, agent, person, poller):
        before = self.person_reads(person, "document_get")
        made = agent.call("create_object", {**CARD, "name": "Second"})
        self.assertEqual(agent.call("proposal_finish", {"title": "Another card"})["proposal"],
                         True)
        harness.press(proc, "Escape")
        denied = poller.wait_for("proposal_denied")
        self.assertEqual(denied["ask"], ASK)
        self.assertEqual(denied["title"], "Another card")
        after = self.person_reads(person, "document_get")
        self.assertNotIn(made["id"], object_ids(after))
        self.assertEqual(after["objects"], before["objects"])
        self.assertEqual(agent.call("proposal_get"), {"state": "none"})


if __name__ == "__main__":
    harness.PROGRAM = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2:
        MODE = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
