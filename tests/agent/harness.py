"""What the agent tests share: a sandbox of fresh folders for one run of the
program, starting and stopping it, and a blocking client of its socket.

Set PROGRAM to the program's path before starting one.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

PROGRAM = None


class Sandbox:
    """Fresh folders for one run of the program."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="mql-agent-py-")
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

    def start(self, args=()):
        err = open(os.path.join(self.root, "stderr-%d.txt" % time.monotonic_ns()), "w+")
        proc = subprocess.Popen([PROGRAM, *args], env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=err)
        proc.err_file = err
        return proc

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stderr_of(proc):
    proc.err_file.flush()
    proc.err_file.seek(0)
    return proc.err_file.read()


class Client:
    def __init__(self, path, timeout=30):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buf = b""
        self.next_id = 1

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def call(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        req = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            req["params"] = params
        self.send(json.dumps(req) + "\n")
        answer = self.line()
        assert answer is not None and answer.get("id") == rid, answer
        return answer

    def closed(self):
        if self.buf:
            return False
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


def press(proc, key):
    """The person presses `key` in the program's window."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                            str(proc.pid)], capture_output=True, text=True, timeout=30)
    window = found.stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=30)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", window, key], check=True,
                   timeout=30)


def wait_for_socket(path, proc, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise AssertionError("the program ended: " + stderr_of(proc))
        try:
            Client(path, 5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("nothing listens at " + path)


class ProgramTest(unittest.TestCase):
    """One program for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox()
        cls.proc = cls.box.start()
        wait_for_socket(cls.box.socket, cls.proc)

    @classmethod
    def tearDownClass(cls):
        stop(cls.proc)
        cls.box.close()

    def client(self):
        c = Client(self.box.socket)
        self.addCleanup(c.close)
        return c
