"""The agent socket of the real program, spoken to as an agent would.

Run as: socket_test.py PROGRAM [unittest names...]. Needs a display
(DISPLAY) and a session bus, as the program does.
"""

import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Client, ProgramTest, Sandbox, stderr_of, stop, wait_for_socket  # noqa: E402,F401

MAX_PENDING = 64 * 1024 * 1024
LOCKED_MQLI = ('{"background":"#ffffffff","format":"marqueline","guides":[],"height":100,'
               '"locked":true,"objects":[{"id":"00000000-0000-4000-8000-00000000000a",'
               '"kind":"layer","name":"L"}],"version":8,"width":100}')


class AgentSocketProgram(ProgramTest):
    def test_socket_is_private_and_no_bind_folder_is_left(self):
        st = os.lstat(self.box.socket)
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        left = [n for n in os.listdir(os.path.dirname(self.box.socket)) if n.startswith(".agent.sock.")]
        self.assertEqual(left, [])

    def test_bad_lines_get_their_reasons(self):
        c = self.client()
        cases = [
            ("", None), ("hello", "illegal value"), ("42", "illegal value"),
            ('"open', "unterminated string"), ('{"a":1,}', "object is missing after a comma"),
            ("[1,]", "illegal value"), ('{"a" 1}', "missing name separator"),
            ("[1 2]", "missing value separator"), ("[-]", "missing value separator"),
            ('{"a":1 "b":2}', "unterminated object"), ("{1:2}", "unterminated object"),
            ("{} x", "garbage at the end of the document"), ("[1,", "unterminated array"),
            ('{"a":', "unterminated object"), ("[1e999]", "illegal number"),
            ('{"a":tru}', "illegal value"),
        ]
        for line, reason in cases:
            c.send(line + "\n")
            if reason is None:
                continue  # an empty line is skipped, never answered
            a = c.line()
            self.assertEqual(a, {"error": {"code": -32700,
                                           "message": "The request is not JSON: %s." % reason},
                                 "id": None, "jsonrpc": "2.0"}, line)

    def test_batches_bad_params_and_bad_requests(self):
        c = self.client()
        c.send('[{"jsonrpc":"2.0","id":1,"method":"status_get"}]\n')
        self.assertEqual(c.line()["error"], {"code": -32600,
                                             "message": "Send a JSON-RPC 2.0 request with a method."})
        c.send('{"jsonrpc":"2.0","id":"p","method":"status_get","params":[1]}\n')
        a = c.line()
        self.assertEqual((a["id"], a["error"]["code"], a["error"]["message"]),
                         ("p", -32602, "Params must be a JSON object."))
        c.send('{"jsonrpc":2.0,"id":3,"method":"status_get"}\n')
        a = c.line()
        self.assertEqual((a["id"], a["error"]["code"]), (3, -32600))

    def test_notifications_run_unanswered_and_answers_keep_their_order(self):
        c = self.client()
        c.send('{"jsonrpc":"2.0","method":"select_tool","params":{"tool":"star"}}\n')
        self.assertEqual(c.call("status_get")["result"]["tool"], "star")
        lines = ""
        for i in range(100, 160):
            method = "events_wait" if i % 2 else "select_tool"
            params = {"timeout_ms": 0} if i % 2 else {"tool": "pen"}
            lines += json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}) + "\r\n"
        c.send(lines)
        self.assertEqual([c.line()["id"] for _ in range(100, 160)], list(range(100, 160)))

    def test_over_long_line_is_refused_and_closed(self):
        c = self.client()
        try:
            c.send(b"x" * (MAX_PENDING + 1))
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertEqual(c.line(), {"error": {"code": -32600,
                                              "message": "The request is larger than 64 MB."},
                                    "id": None, "jsonrpc": "2.0"})
        self.assertTrue(c.closed())

    def test_hello_cases(self):
        c = self.client()
        a = c.call("client_hello", {"role": "Person"})
        self.assertEqual(a["error"], {"code": -32602,
                                      "message": "“Person” is not a role. Use agent or person."})
        cases = [({"role": "person", "token": "t"}, {"launched": False, "ok": True, "role": "person"}),
                 ({"role": "agent", "token": "unknown"}, {"launched": False, "ok": True, "role": "agent"}),
                 ({}, {"launched": False, "ok": True, "role": "agent"})]
        for params, answer in cases:
            self.assertEqual(c.call("client_hello", params)["result"], answer)

    def test_select_tool_table_and_refusal(self):
        c = self.client()
        for name, tool in ((" pen ", "pen"), ("TYPE", "text"), ("eyedrop", "eyedropper"),
                           ("width", "width"), ("move", "select")):
            self.assertEqual(c.call("select_tool", {"tool": name})["result"], {"tool": tool})
        a = c.call("select_tool", {"tool": "brush"})
        self.assertEqual(a["error"]["code"], -32602)
        self.assertTrue(a["error"]["message"].startswith("There is no tool “brush”. Use one of: select,"))
        self.assertEqual(c.call("status_get")["result"]["tool"], "select")

    def test_unknown_unimplemented_and_closed_methods(self):
        c = self.client()
        self.assertEqual(c.call("paint")["error"], {
            "code": -32601,
            "message": "There is no method “paint”. Run `marqueline agent --help` for the list."})
        self.assertEqual(c.call("render")["error"], {
            "code": -32603, "message": "The method “render” is not implemented in this build yet."})
        c.call("client_hello", {"role": "agent"})
        self.assertEqual(c.call("quit_app")["error"], {
            "code": -32601, "message": "The method “quit_app” is not open to agents."})
        self.assertIn("result", c.call("events_wait", {"timeout_ms": 0}))


class AgentSocketLocked(unittest.TestCase):
    def test_locked_document_refuses_all_but_select(self):
        box = Sandbox()
        self.addCleanup(box.close)
        path = os.path.join(box.root, "locked.mqli")
        with open(path, "w") as f:
            f.write(LOCKED_MQLI)
        proc = box.start([path])
        self.addCleanup(stop, proc)
        wait_for_socket(box.socket, proc)
        c = Client(box.socket)
        self.addCleanup(c.close)
        for method in ("align", "delete", "set_style", "create_object", "insert_svg", "group"):
            a = c.call(method, {"ids": [], "edge": "left"})
            self.assertEqual(a["error"]["code"], -32004, method)
            self.assertTrue(a["error"]["message"].startswith("The document is locked"), method)
        self.assertEqual(c.call("select", {"ids": []})["result"], {"selection": []})


class AgentSocketInstances(unittest.TestCase):
    def test_second_instance_and_restart_after_kill(self):
        box = Sandbox()
        self.addCleanup(box.close)
        first = box.start()
        self.addCleanup(stop, first)
        wait_for_socket(box.socket, first)
        second = box.start()
        self.addCleanup(stop, second)
        want = "no agent socket: Another Marqueline is already listening at %s." % box.socket
        end = time.monotonic() + 60
        while want not in stderr_of(second) and time.monotonic() < end:
            time.sleep(0.1)
        self.assertIn(want, stderr_of(second))
        self.assertEqual(Client(box.socket).call("select_tool", {"tool": "pen"})["result"], {"tool": "pen"})
        stop(second)

        first.kill()
        first.wait()
        self.assertTrue(os.path.exists(box.socket), "the killed program left no socket behind")
        third = box.start()
        self.addCleanup(stop, third)
        wait_for_socket(box.socket, third)
        self.assertEqual(Client(box.socket).call("status_get")["result"]["tool"], "select")


def peak_resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class AgentSocketAbuse(ProgramTest):
    def test_bad_clients_do_not_starve_good_one(self):
        junk = b'{"jsonrpc":"2.0","id":1,"method":\n[1,]\n' * 200
        big = b"x" * (MAX_PENDING + 1)
        finished = []
        refused = []

        def bad(i):
            try:
                c = Client(self.box.socket, 120)
                c.send(junk)
                for _ in range(400):
                    c.line()
                if i % 4 == 0:
                    try:
                        c.send(big)
                    except OSError:
                        pass
                    a = c.line()
                    if a and a["error"]["message"] == "The request is larger than 64 MB.":
                        refused.append(i)
                c.close()
            finally:
                finished.append(i)

        threads = [threading.Thread(target=bad, args=(i,)) for i in range(100)]
        for t in threads:
            t.start()
        good = self.client()
        calls = answered = 0
        while len(finished) < 100 or calls < 50:
            calls += 1
            method, params = (("select_tool", {"tool": "pen"}) if calls % 2
                              else ("events_wait", {"timeout_ms": 0}))
            if "result" in good.call(method, params):
                answered += 1
            time.sleep(0.02)
        for t in threads:
            t.join()
        self.assertEqual(answered, calls)
        self.assertEqual(len(refused), 25)
        peak = peak_resident_kib(self.proc.pid)
        print("peak resident memory of the program: %d KiB" % peak, file=sys.stderr)
        # The sanitizers' shadow memory and quarantine are not the program's.
        scale = 4 if os.environ.get("MQL_SANITIZED") else 1
        self.assertLess(peak, scale * 768 * 1024)


if __name__ == "__main__":
    harness.PROGRAM = sys.argv[1]
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
