"""document_get and selection_get of the real program, asked over its socket.

Run as: document_read_test.py PROGRAM [unittest names...]. Needs a display
(DISPLAY) and a session bus, as the program does.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "agent",
                       "board.mqli")


class Sandbox:
    """Fresh folders for one run of the program, and the program itself."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="mql-agent-read-")
        for sub in ("home", "state", "data", "cache", "config", "xdg-state", "xdg-data",
                    "xdg-cache", "xdg-config", "run"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        self.socket = os.path.join(self.root, "run", "agent.sock")

    def env(self):
        at = lambda sub: os.path.join(self.root, sub)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": at("home"),
            "XDG_STATE_HOME": at("xdg-state"), "XDG_DATA_HOME": at("xdg-data"),
            "XDG_CACHE_HOME": at("xdg-cache"), "XDG_CONFIG_HOME": at("xdg-config"),
            "XDG_RUNTIME_DIR": at("run"), "MARQUELINE_STATE_DIR": at("state"),
            "MARQUELINE_DATA_DIR": at("data"), "MARQUELINE_CACHE_DIR": at("cache"),
            "MARQUELINE_CONFIG_DIR": at("config"),
            "MARQUELINE_RUNTIME_DIR": os.path.join(at("run"), "marqueline-beta"),
            "MARQUELINE_SOCKET": self.socket, "MARQUELINE_NON_UNIQUE": "1",
            "GSK_RENDERER": "cairo", "GTK_A11Y": "none", "NO_AT_BRIDGE": "1",
        }
        for key in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def start(self, args):
        self.err = open(os.path.join(self.root, "stderr.txt"), "w+")
        self.proc = subprocess.Popen([PROGRAM, *args], env=self.env(),
                                     stdout=subprocess.DEVNULL, stderr=self.err)

    def wait_for_socket(self, limit=60):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                self.err.seek(0)
                raise AssertionError("the program ended: " + self.err.read())
            try:
                Client(self.socket, 5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("nothing listens at " + self.socket)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.err.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Client:
    """One connection; answers are read one line at a time."""

    def __init__(self, path, timeout=30):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise
        self.buf = b""
        self.next_id = 1

    def send(self, data):
        self.sock.sendall(data.encode())

    def call(self, method, params=None):
        return {k: plain(v) for k, v in ordered_call(self, method, params).items()}

    def close(self):
        self.sock.close()


def ordered_call(client, method, params=None):
    """The answer with every object's members in the order they came."""
    rid = client.next_id
    client.next_id += 1
    req = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        req["params"] = params
    client.send(json.dumps(req) + "\n")
    while b"\n" not in client.buf:
        chunk = client.sock.recv(65536)
        assert chunk, "the program closed the connection"
        client.buf += chunk
    line, client.buf = client.buf.split(b"\n", 1)
    answer = json.loads(line, object_pairs_hook=lambda pairs: pairs)
    as_dict = dict(answer)
    assert as_dict.get("id") == rid, as_dict
    return as_dict


def keys_in_byte_order(value, where, problems):
    """Every object in `value` (pairs lists) has its keys in byte order."""
    if isinstance(value, list) and value and all(isinstance(p, tuple) for p in value):
        keys = [k for k, _ in value]
        encoded = [k.encode("utf-8") for k in keys]
        if encoded != sorted(encoded):
            problems.append("%s: %s" % (where, keys))
        for k, v in value:
            keys_in_byte_order(v, where + "." + k, problems)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            keys_in_byte_order(v, "%s[%d]" % (where, i), problems)


def plain(value):
    """Pairs lists back into dicts."""
    if isinstance(value, list) and value and all(isinstance(p, tuple) for p in value):
        return {k: plain(v) for k, v in value}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


class DocumentReads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FIXTURE) as f:
            cls.file = json.load(f)
        cls.box = Sandbox()
        cls.box.start([FIXTURE])
        cls.box.wait_for_socket()

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def client(self):
        c = Client(self.box.socket)
        self.addCleanup(c.close)
        return c

    def test_document_get_names_the_files_objects_and_its_board(self):
        answer = ordered_call(self.client(), "document_get")
        self.assertNotIn("error", answer)
        problems = []
        keys_in_byte_order(answer["result"], "result", problems)
        self.assertEqual(problems, [])
        result = plain(answer["result"])
        # Every object of the file under its own UUID, in the file's order
        # (the program adds the document's board as a frame of its own).
        ids = [o["id"] for o in result["objects"]]
        file_ids = [o["id"] for o in self.file["objects"]]
        self.assertEqual([i for i in ids if i in file_ids], file_ids)
        by_name = {o["name"]: o for o in result["objects"]}
        self.assertEqual(by_name["Box"]["parent"], by_name["Board"]["id"])
        self.assertEqual(by_name["Box"]["fill"], {"color": "#ff0000ff", "kind": "solid"})
        self.assertEqual(by_name["Ring"]["opacity"], 0.5)
        self.assertEqual((result["width"], result["height"], result["background"]),
                         (400, 300, "#ffffffff"))
        self.assertEqual(
            {k: result["frames"][0][k] for k in ("width", "height", "background")},
            {"width": 400, "height": 300, "background": "#ffffffff"})
        self.assertEqual(result["format"], "marqueline")
        self.assertEqual(result["version"], 5)
        self.assertEqual([g["position"] for g in result["guides"]], [40])

    def test_selection_get_after_select_is_the_rectangles_box(self):
        c = self.client()
        box_id = next(o["id"] for o in self.file["objects"] if o["name"] == "Box")
        selected = c.call("select", {"ids": [box_id.upper()]})
        self.assertNotIn("error", selected)
        self.assertEqual(selected["result"]["selection"], [box_id])
        answer = c.call("selection_get")["result"]
        self.assertEqual(answer["selection"], [box_id])
        self.assertEqual([o["name"] for o in answer["objects"]], ["Box"])
        self.assertEqual(answer["bounds"], [15, 26, 150, 100])
        c.call("select", {"ids": []})
        self.assertEqual(c.call("selection_get")["result"],
                         {"bounds": None, "objects": [], "selection": []})

    def test_refusals_of_document_get(self):
        c = self.client()
        for params, message in [({"includeImages": "yes"}, "“includeImages” must be true or false."),
                                ({"page": 3}, "“page” must be a string.")]:
            answer = c.call("document_get", params)
            self.assertEqual(answer["error"], {"code": -32602, "message": message}, params)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
