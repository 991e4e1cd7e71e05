"""The agent client, the `agent` command line and the MCP server of the real
program: against a small server on a real socket that answers as scripted,
with nothing listening, and against the running program.

Run as: agent_client_test.py PROGRAM [unittest names...]. The classes that
start the program need a display and a session bus.
"""

import base64
import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import ProgramTest, Sandbox  # noqa: E402

JS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "js")
EIGHT_MIB = 8 * 1024 * 1024


def pretty(value):
    """The program's indented form: four spaces, keys in byte order, LF at the end."""
    return json.dumps(value, indent=4, sort_keys=True, ensure_ascii=False) + "\n"


def not_running(path):
    return ("Marqueline is not running (nothing is listening at %s). "
            "Open Marqueline, then try again." % path)


class FakeServer:
    """Listens at `path` and hands every request line to `answer(conn, number,
    request)`, which writes what it likes to `conn` (or closes it). Keeps each
    connection's lines."""

    def __init__(self, path, answer):
        self.answer = answer
        self.connections = []  # lines received, one list per connection
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.done.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            lines = []
            self.connections.append(lines)
            conn.settimeout(30)
            buf = b""
            try:
                while True:
                    while b"\n" not in buf:
                        chunk = conn.recv(65536)
                        if not chunk:
                            raise EOFError
                        buf += chunk
                    line, buf = buf.split(b"\n", 1)
                    request = json.loads(line)
                    lines.append(request)
                    if request.get("method") == "client_hello":
                        conn.sendall(b'{"id":0,"jsonrpc":"2.0","result":{"ok":true}}\n')
                    elif self.answer(conn, len(lines), request) == "close":
                        break
            except (EOFError, OSError):
                pass
            conn.close()

    def wait_for_lines(self, connection, count, timeout=10.0):
        """Waits until the connection has sent `count` lines: a client may
        read its answer before this thread has taken the request's line."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.connections) > connection and len(self.connections[connection]) >= count:
                return
            time.sleep(0.01)

    def close(self):
        self.done.set()
        self.thread.join()
        self.sock.close()


def answer_line(request, result=None, error=None):
    out = {"id": request["id"], "jsonrpc": "2.0"}
    if error is not None:
        out["error"] = error
    else:
        out["result"] = result
    return (json.dumps(out) + "\n").encode()


class Mcp:
    """`PROGRAM --mcp` with a reader of its answers."""

    def __init__(self, env):
        self.proc = subprocess.Popen([harness.PROGRAM, "--mcp"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.next_id = 1
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def send(self, data):
        self.proc.stdin.write(data if isinstance(data, bytes) else (json.dumps(data) + "\n").encode())
        self.proc.stdin.flush()

    def line(self, timeout=60):
        line = self.lines.get(timeout=timeout)
        return None if line is None else json.loads(line)

    def call(self, method, params=None):
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        self.next_id += 1
        if params is not None:
            request["params"] = params
        self.send(request)
        answer = self.line()
        assert answer["id"] == request["id"], answer
        return answer

    def tool(self, name, arguments=None):
        params = {"name": name}
        if arguments is not None:
            params["arguments"] = arguments
        return self.call("tools/call", params)["result"]

    def finish(self):
        self.proc.stdin.close()
        code = self.proc.wait(30)
        self.proc.stdout.close()
        return code


class WithSandbox(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def env(self, **extra):
        env = self.box.env()
        env.update(extra)
        return env

    def serve(self, answer):
        server = FakeServer(self.box.socket, answer)
        self.addCleanup(server.close)
        return server

    def mcp(self, **extra):
        m = Mcp(self.env(**extra))
        self.addCleanup(lambda: m.proc.poll() is None and m.proc.kill())
        return m

    def agent(self, *args, stdin=b"", **extra):
        return subprocess.run([harness.PROGRAM, "agent", *args], env=self.env(**extra), input=stdin,
                              capture_output=True, timeout=60)


class McpRawStdio(WithSandbox):
    """The server's own answers, with nothing listening at the socket."""

    def test_protocol_requests_and_refused_calls(self):
        m = self.mcp()
        for version in ("2025-06-18", "1999-01-01", None):
            params = {"capabilities": {}} if version is None else {"protocolVersion": version}
            result = m.call("initialize", params)["result"]
            self.assertEqual(result["protocolVersion"], "2025-06-18")
            self.assertEqual(result["serverInfo"]["name"], "marqueline")
        m.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        m.send(b"\n   \n")
        # Nothing was written for those: the next line is ping's answer.
        self.assertEqual(m.call("ping"), {"id": 4, "jsonrpc": "2.0", "result": {}})
        self.assertEqual(m.call("resources/list")["error"], {
            "code": -32601, "message": "Marqueline's MCP server has no method “resources/list”."})
        for name in ("apply_color", "page_rename", "nothing_like_it"):
            self.assertEqual(m.call("tools/call", {"name": name})["error"], {
                "code": -32602, "message": "There is no tool “%s”." % name})
        self.assertEqual(m.call("tools/call", {"name": "document_get", "arguments": []})["error"], {
            "code": -32602, "message": "Tool arguments must be a JSON object."})
        self.assertEqual(m.tool("document_get"), {
            "content": [{"type": "text", "text": not_running(self.box.socket)}], "isError": True})
        # A line that is not UTF-8, and one that is not JSON, are answered; the server goes on.
        for bad in (b'{"jsonrpc":"2.0","id":1,"method":"p\xffing"}\n', b"not json\n"):
            m.send(bad)
            answer = m.line()
            self.assertEqual((answer["id"], answer["error"]["code"]), (None, -32700))
        self.assertEqual(m.tool("selection_get")["isError"], True)
        self.assertEqual(m.finish(), 0)

    def test_tool_list(self):
        m = self.mcp()
        tools = m.call("tools/list")["result"]["tools"]
        names = [t["name"] for t in tools]
        self.assertEqual(len(tools), 42)
        self.assertIn("create_object", names)
        for absent in ("apply_color", "design", "page_rename", "pages_list"):
            self.assertNotIn(absent, names)
        self.assertEqual(sorted(tools[0]), ["description", "inputSchema", "name"])
        self.assertEqual(m.finish(), 0)


class AgentClientWithAFakeServer(WithSandbox):
    """The client's reading of answers, seen through `--mcp` (one client for
    many calls) and the `agent` command line."""

    def test_skips_other_lines_and_keeps_what_follows_the_answer(self):
        def answer(conn, n, request):
            if request["id"] == 1:
                conn.sendall(b'{"jsonrpc":"2.0","method":"event","params":{"kind":"x"}}\n'
                             b"garbage, not JSON\n"
                             b'{"jsonrpc":"2.0","id":9,"result":{"other":true}}\n'
                             b'{"jsonrpc":"2.0","result":{"no id":true}}\n'
                             + answer_line(request, {"first": 1})
                             + b'{"jsonrpc":"2.0","id":7,"result":{"stale":true}}\n'
                             + b'{"jsonrpc":"2.0","id":2,"result":{"second": [1, 2]}}\n')
            # Request 2 is answered by what came with answer 1.
        server = self.serve(answer)
        m = self.mcp(MARQUELINE_AGENT_TOKEN="")
        first = m.tool("selection_get", {"a": 1})
        self.assertEqual(first, {"content": [{"type": "text", "text": pretty({"first": 1})}],
                                 "isError": False})
        second = m.tool("document_get")
        self.assertEqual(second["content"][0]["text"], pretty({"second": [1, 2]}))
        server.wait_for_lines(0, 3)
        self.assertEqual(len(server.connections), 1)
        self.assertEqual(server.connections[0][:3], [
            {"id": 0, "jsonrpc": "2.0", "method": "client_hello", "params": {"role": "agent"}},
            {"id": 1, "jsonrpc": "2.0", "method": "selection_get", "params": {"a": 1}},
            {"id": 2, "jsonrpc": "2.0", "method": "document_get", "params": {}},
        ])
        self.assertEqual(m.finish(), 0)

    def test_errors_with_a_null_id_and_odd_codes_end_the_call(self):
        errors = [{"code": -32000, "message": "No document is open."},
                  {"code": 1.5, "message": "odd code"},
                  {"code": 2 ** 64, "message": "huge code"},
                  {"code": -32001}]

        def answer(conn, n, request):
            error = errors[request["id"] - 1]
            conn.sendall((json.dumps({"id": None, "jsonrpc": "2.0", "error": error}) + "\n").encode())
        self.serve(answer)
        m = self.mcp()
        for error in errors:
            result = m.tool("document_get")
            self.assertEqual(result, {"content": [{"type": "text", "text": error.get("message", "")}],
                                      "isError": True})
        self.assertEqual(m.finish(), 0)

    def test_reconnects_with_a_new_hello_and_ids_go_on(self):
        def answer(conn, n, request):
            if request["id"] == 1:
                return "close"
            conn.sendall(answer_line(request, {"id seen": request["id"]}))
        server = self.serve(answer)
        m = self.mcp(MARQUELINE_AGENT_TOKEN="tok")
        self.assertEqual(m.tool("status_get"), {
            "content": [{"type": "text", "text": "Marqueline closed the connection before answering."}],
            "isError": True})
        self.assertEqual(m.tool("status_get")["content"][0]["text"], pretty({"id seen": 2}))
        self.assertEqual(m.tool("status_get")["content"][0]["text"], pretty({"id seen": 3}))
        hello = {"id": 0, "jsonrpc": "2.0", "method": "client_hello",
                 "params": {"role": "agent", "token": "tok"}}
        self.assertEqual([[(line["id"], line["method"]) for line in c] for c in server.connections],
                         [[(0, "client_hello"), (1, "status_get")],
                          [(0, "client_hello"), (2, "status_get"), (3, "status_get")]])
        self.assertEqual(server.connections[1][0], hello)
        self.assertEqual(m.finish(), 0)

    def test_render_result_carries_pictures_up_to_eight_megabytes(self):
        paths = {}
        for name, size in (("limit", EIGHT_MIB), ("over", EIGHT_MIB + 1)):
            paths[name] = os.path.join(self.box.root, name + ".png")
            with open(paths[name], "wb") as f:
                f.write(b"\x89PNG" + b"\0" * (size - 4))

        def answer(conn, n, request):
            which = request["params"].get("which")
            conn.sendall(answer_line(request, {"path": paths.get(which, "/nonexistent.png"),
                                                "width": 1, "height": 1}))
        self.serve(answer)
        m = self.mcp()
        limit = m.tool("render", {"which": "limit"})
        self.assertEqual([item["type"] for item in limit["content"]], ["text", "image"])
        self.assertEqual(limit["content"][1]["mimeType"], "image/png")
        self.assertEqual(len(base64.b64decode(limit["content"][1]["data"])), EIGHT_MIB)
        for which in ("over", "missing"):
            result = m.tool("render", {"which": which})
            self.assertEqual([item["type"] for item in result["content"]], ["text"], which)
            self.assertFalse(result["isError"])
        self.assertEqual(m.finish(), 0)

    def test_agent_command_line_greets_only_with_a_token(self):
        def answer(conn, n, request):
            result = [1, 2] if request["method"] == "status_get" else {"asked": request.get("params")}
            conn.sendall(answer_line(request, result))
        server = self.serve(answer)
        r = self.agent("selection_get", '{"x": [1]}', MARQUELINE_AGENT_TOKEN="")
        self.assertEqual((r.returncode, r.stdout.decode(), r.stderr), (0, pretty({"asked": {"x": [1]}}), b""))
        # A result that is not an object prints as an empty one.
        r = self.agent("status_get", MARQUELINE_AGENT_TOKEN="t")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"{\n}\n", b""))
        r = self.agent("select", "-", stdin=b' {"ids": ["a"]} ')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([[(line["id"], line["method"], line.get("params")) for line in c]
                          for c in server.connections],
                         [[(1, "selection_get", {"x": [1]})],
                          [(0, "client_hello", {"role": "agent", "token": "t"}), (1, "status_get", None)],
                          [(1, "select", {"ids": ["a"]})]])

    def test_agent_command_line_prints_the_error_message(self):
        def answer(conn, n, request):
            conn.sendall(answer_line(request, error={"code": 1.5, "message": "The ids “x” are unknown."}))
        self.serve(answer)
        r = self.agent("delete", '{"ids": ["x"]}')
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", "The ids “x” are unknown.\n"))


class AgentCommandLineInTheProgram(ProgramTest):
    def agent(self, *args, socket_path=None):
        env = self.box.env()
        if socket_path:
            env["MARQUELINE_SOCKET"] = socket_path
        return subprocess.run([harness.PROGRAM, "agent", *args], env=env, capture_output=True,
                              timeout=120)

    def test_document_get_prints_the_indented_answer(self):
        r = self.agent("document_get", "{}")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertTrue(out.startswith('{\n    "'), out[:40])
        self.assertTrue(out.endswith("}\n"))
        c = self.client()
        self.assertEqual(json.loads(out), c.call("document_get", {})["result"])

    def test_help_usage_and_refusals(self):
        select = self.agent("select", "--help")
        self.assertEqual(select.returncode, 0)
        self.assertTrue(select.stdout.decode().startswith("select: Selects objects;"))
        self.assertTrue(select.stdout.decode().endswith("\n\nParameters:\n  ids (array, required)\n"))
        none = self.agent("selection_get", "--help")
        self.assertTrue(none.stdout.decode().endswith("\n\nParameters:\n  (none)\n"))
        alone = self.agent()
        self.assertEqual((alone.returncode, alone.stdout), (1, b""))
        self.assertTrue(alone.stderr.startswith(b"Usage: marqueline agent <method> [json-params | -]\n"))
        help_ = self.agent("help")
        self.assertEqual((help_.returncode, help_.stdout, help_.stderr), (0, alone.stderr, b""))
        example = "The params must be a JSON object, such as '{\"ids\": [\"…\"]}'"
        r = self.agent("select", "[1]")
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", example + ".\n"))
        r = self.agent("select", "")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertTrue(r.stderr.decode().startswith(example + ": "), r.stderr)
        self.assertIn("line 1, column 1", r.stderr.decode())
        r = self.agent("frobnicate", "{}")
        self.assertEqual((r.returncode, r.stderr.decode()), (
            1, "There is no method “frobnicate”. Run `marqueline agent --help` for the list.\n"))

    def test_nothing_listening(self):
        path = os.path.join(self.box.root, "run", "nobody.sock")
        r = self.agent("document_get", "{}", socket_path=path)
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", not_running(path) + "\n"))


class McpThroughTheSdk(ProgramTest):
    """The official TypeScript SDK's client spawning `--mcp`."""

    def check(self, mode, socket_path):
        env = self.box.env()
        env["MARQUELINE_SOCKET"] = socket_path
        r = subprocess.run(["node", os.path.join(JS_DIR, "mcp_sdk_check.mjs"), harness.PROGRAM, mode],
                           env=env, capture_output=True, timeout=180, cwd=JS_DIR)
        sys.stderr.write(r.stdout.decode())
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def test_lists_tools_and_calls_document_get(self):
        self.check("running", self.box.socket)

    def test_with_no_program_running(self):
        self.check("absent", os.path.join(self.box.root, "run", "nobody.sock"))


if __name__ == "__main__":
    harness.PROGRAM = os.path.abspath(sys.argv[1])
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
