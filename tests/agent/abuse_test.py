"""The agent socket of the real program under heavy and hostile traffic.

A good client asks for the status every 20 ms throughout, while abusers do
what a runaway agent could: huge requests, answers nobody reads, stalled
long lines, more connections than descriptors allow, a thousand status
followers, and partial lines past the shared budget. Each phase must leave
the good client's answers quick, the program's memory bounded and given
back once the abusers close, and the person able to save.

Run as: abuse_test.py PROGRAM [unittest names...]. Needs a display (DISPLAY),
a session bus and xdotool, as the program and the key presses do.
"""

import json
import multiprocessing
import os
import queue
import resource
import socket
import subprocess
import sys
import threading
import time
import unittest
import uuid
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Client, Sandbox, press, stop, wait_for_socket  # noqa: E402

MIB = 1024 * 1024
# The sanitizers slow the program down and add their shadow memory and
# quarantine to what it holds; answer times under them are the checkers'
# cost more than the program's.
SANITIZED = os.environ.get("MQL_SANITIZED", "")
SANITIZED_SCALE = 4 if SANITIZED else 1
P99_LIMIT_MS = 50.0 * (10 if SANITIZED else 1)
PEAK_LIMIT_KIB = 1024 * 1024 * SANITIZED_SCALE
PAGE = "00000000-0000-4000-8000-000000000101"


def raise_own_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def write_page(path, count):
    """A page of `count` rectangles, as the program writes them."""
    layer = str(uuid.uuid4())
    objects = [{"id": layer, "kind": "layer", "name": "Layer 1", "page": PAGE}]
    for i in range(count):
        x, y = (i % 100) * 12, (i // 100) * 12
        objects.append({
            "fill": {"color": "#ff3366cc", "kind": "solid"}, "id": str(uuid.uuid4()),
            "kind": "path", "name": "Box %d" % i, "parent": layer,
            "path": {"contours": [{"closed": True, "nodes": [
                {"anchor": [x, y]}, {"anchor": [x + 10, y]}, {"anchor": [x + 10, y + 10]},
                {"anchor": [x, y + 10]}]}], "fillRule": "nonzero"},
            "shape": {"corners": ["round"] * 4, "kind": "rectangle",
                      "placement": [1, 0, 0, 1, 0, 0], "radii": [0, 0, 0, 0],
                      "rect": [x, y, 10, 10]},
            "stroke": {"cap": "butt", "dashes": [], "join": "miter", "miterLimit": 10,
                       "paint": {"color": "#ff000000", "kind": "solid"}, "width": 1}})
    doc = {"background": "#ffffffff", "format": "marqueline", "guides": [], "height": 1200,
           "objects": objects, "version": 7, "width": 1200}
    with open(path, "w") as f:
        json.dump(doc, f)
    return [o["id"] for o in objects[1:]]


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def resident_by_mapping(pid):
    out, name = {}, None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and ":" not in parts[0]:
                name = " ".join(parts[5:]) or "[anon]"
            elif parts and parts[0] == "Rss:":
                out[name] = out.get(name, 0) + int(parts[1])
    return out


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def good_loop(path, phase, stopping, out):
    """The good client's process: its timings are not held up by the
    abusers' threads in the test's own process."""
    client = Client(path, 60)
    while not stopping.is_set():
        name = phase.value.decode()
        start = time.monotonic()
        try:
            answer = client.call("status_get")
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            out.put(("failure", name, repr(e)))
            return
        if "result" not in answer:
            out.put(("failure", name, json.dumps(answer)))
        out.put(("time", name, (time.monotonic() - start) * 1000.0))
        time.sleep(0.02)
    client.close()


class GoodClient:
    """Asks for the status every 20 ms from a process of its own and keeps
    each round trip, by phase."""

    def __init__(self, path):
        self._phase = multiprocessing.Array("c", 128)
        self._stopping = multiprocessing.Event()
        self._out = multiprocessing.Queue()
        self._proc = multiprocessing.Process(
            target=good_loop, args=(path, self._phase, self._stopping, self._out), daemon=True)
        self.times = {}
        self.failures = []
        self.phase = "start"

    @property
    def phase(self):
        return self._phase.value.decode()

    @phase.setter
    def phase(self, name):
        self._phase.value = name.encode()

    def start(self):
        self._proc.start()

    def collect(self):
        while True:
            try:
                kind, name, value = self._out.get_nowait()
            except queue.Empty:
                return
            if kind == "time":
                self.times.setdefault(name, []).append(value)
            else:
                self.failures.append((name, value))

    def stop(self):
        self._stopping.set()
        self._proc.join(30)
        self.collect()


def connect(path, timeout=120):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(path)
    return s


def request_line(rid, method, params):
    return (json.dumps({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
            + "\n").encode()


def read_line(s):
    buf = b""
    while not buf.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk:
            return None
        buf += chunk
    return json.loads(buf)


def in_threads(count, work):
    results = [None] * count
    errors = []

    def run(i):
        try:
            results[i] = work(i)
        except Exception as e:  # noqa: BLE001
            errors.append(repr(e))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise AssertionError("abusers failed: %s" % errors[:3])
    return results


class Phases:
    """One program, its good client and the figures of each phase."""

    def __init__(self, test, box, proc):
        self.test = test
        self.box = box
        self.proc = proc
        self.good = GoodClient(box.socket)
        self.good.start()
        self.start_kib = self.settled_rss()
        self.start_maps = resident_by_mapping(proc.pid)
        self.figures = []

    def run(self, name, work):
        self.good.phase = name
        extra = work() or {}
        self.good.phase = name + " (after)"
        back_kib = self.wait_memory_back()
        self.good.collect()
        times = self.good.times.get(name, [])
        figure = {"phase": name, "calls": len(times),
                  "p50_ms": round(percentile(times, 50), 2),
                  "p99_ms": round(percentile(times, 99), 2),
                  "max_ms": round(max(times) if times else 0.0, 2),
                  "peak_kib": proc_status(self.proc.pid, "VmHWM"),
                  "start_kib": self.start_kib, "after_kib": back_kib}
        figure.update(extra)
        if back_kib > self.start_kib * 1.1:
            now = resident_by_mapping(self.proc.pid)
            grown = sorted(((now.get(k, 0) - self.start_maps.get(k, 0), k) for k in now),
                           reverse=True)[:5]
            figure["grown_kib"] = grown
        self.figures.append(figure)
        print("abuse phase: %s" % json.dumps(figure), file=sys.stderr, flush=True)
        self.test.assertEqual(self.good.failures, [], name)
        self.test.assertGreater(len(times), 0, name)
        self.test.assertLess(figure["p99_ms"], P99_LIMIT_MS, name)
        self.test.assertLess(figure["peak_kib"], PEAK_LIMIT_KIB, name)
        # What is given back is the allocator's doing: the sanitizers
        # replace glibc's, whose thresholds the program sets, with their own.
        if not SANITIZED_SCALE > 1:
            self.test.assertLessEqual(back_kib, self.start_kib * 1.1, name)

    def settled_rss(self, limit=60):
        """Resident memory once the window has drawn and settled: the same
        within 1 % over three seconds."""
        end = time.monotonic() + limit
        last = proc_status(self.proc.pid, "VmRSS")
        steady_since = time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.5)
            now = proc_status(self.proc.pid, "VmRSS")
            if abs(now - last) > last * 0.01:
                last, steady_since = now, time.monotonic()
            elif time.monotonic() - steady_since >= 3:
                return now
        return last

    def wait_memory_back(self, limit=60):
        end = time.monotonic() + limit
        rss = proc_status(self.proc.pid, "VmRSS")
        while rss > self.start_kib * 1.1 and time.monotonic() < end:
            time.sleep(0.25)
            rss = proc_status(self.proc.pid, "VmRSS")
        return rss

    def close(self):
        self.good.stop()


class AgentSocketUnderAbuse(unittest.TestCase):
    """Phases 1, 2, 3, 5 and 7 against one program on a page of 5,000 objects."""

    def setUp(self):
        raise_own_descriptor_limit()
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.file = os.path.join(self.box.root, "page.mqli")
        write_page(self.file, 5000)
        self.proc = self.box.start([self.file])
        self.addCleanup(stop, self.proc)
        wait_for_socket(self.box.socket, self.proc)
        # The page is open once document_get answers it whole.
        probe = Client(self.box.socket, 120)
        self.assertGreater(len(probe.call("document_get")["result"]["objects"]), 5000)
        probe.close()
        self.phases = Phases(self, self.box, self.proc)
        self.addCleanup(self.phases.close)

    def test_phases(self):
        path = self.box.socket
        p = self.phases

        def huge_requests():
            # Three valid 64 MiB requests at once, params an array of zeros.
            zeros = (b'{"jsonrpc":"2.0","id":1,"method":"select_tool","params":{"a":[0'
                     + b",0" * (32 * MIB - 64) + b"]}}\n")

            def one(_):
                s = connect(path)
                s.sendall(zeros)
                answer = read_line(s)
                s.close()
                return answer

            answers = in_threads(3, one)
            for a in answers:
                self.assertEqual(a["error"]["code"], -32600, a)
                self.assertIn("memory", a["error"]["message"])
            return {"request_bytes": len(zeros)}

        def unread_answers():
            # 200 clients ask for the whole page and never read.
            sockets = [connect(path) for _ in range(200)]
            for i, s in enumerate(sockets):
                s.sendall(request_line(i, "document_get", {}))
            time.sleep(5)
            held = proc_status(self.proc.pid, "VmRSS")
            for s in sockets:
                s.close()
            return {"rss_while_unread_kib": held}

        def stalled_long_lines():
            stalled = [connect(path) for _ in range(3)]
            for s in stalled:
                s.sendall(b'{"jsonrpc":"2.0","id":1,"method":"status_get","params":{"pad":"'
                          + b"x" * (200 * 1024))
            c = Client(path, 60)
            pad = "p" * (300 * 1024)
            waits = []
            for _ in range(20):
                start = time.monotonic()
                answer = c.call("selection_get", {"pad": pad})
                waits.append((time.monotonic() - start) * 1000.0)
                self.assertIn("result", answer)
                time.sleep(0.1)
            c.close()
            for s in stalled:
                s.close()
            return {"long_request_max_ms": round(max(waits), 1)}

        def followers():
            clients = []
            for _ in range(1000):
                c = Client(path, 60)
                self.assertIn("result", c.call("status_follow"))
                clients.append(c)
            before = cpu_seconds(self.proc.pid)
            time.sleep(3)
            share = (cpu_seconds(self.proc.pid) - before) / 3
            for c in clients:
                c.close()
            # Nothing changes: the followers cost the program nothing but the
            # good client's calls.
            self.assertLess(share, 0.1)
            return {"cpu_share_with_1000_followers": round(share, 3)}

        def partial_lines_past_the_budget():
            big = [connect(path) for _ in range(3)]
            small = [connect(path) for _ in range(1000)]

            def send_big(i):
                try:
                    big[i].sendall(b"[" + b" " * (64 * MIB - 2))
                except OSError:
                    pass

            senders = [threading.Thread(target=send_big, args=(i,)) for i in range(3)]
            for t in senders:
                t.start()
            for s in small:
                s.setblocking(False)
                try:
                    s.send(b"[" + b" " * (127 * 1024))
                except BlockingIOError:
                    pass
            time.sleep(5)
            held = proc_status(self.proc.pid, "VmRSS")
            for s in big + small:
                s.close()
            for t in senders:
                t.join()
            return {"rss_with_partial_lines_kib": held}

        p.run("1 huge requests", huge_requests)
        p.run("2 unread answers", unread_answers)
        p.run("3 stalled long lines", stalled_long_lines)
        p.run("5 followers", followers)
        p.run("7 partial lines past the budget", partial_lines_past_the_budget)


def limited_to_1024():
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))


class AgentSocketDescriptors(unittest.TestCase):
    """Phase 4: under the usual 1,024-descriptor limit, 1,100 idle connections."""

    def test_idle_connections_past_the_limit(self):
        raise_own_descriptor_limit()
        box = Sandbox()
        self.addCleanup(box.close)
        path = os.path.join(box.root, "page.mqli")
        ids = write_page(path, 200)
        err = open(os.path.join(box.root, "stderr.txt"), "w+")
        proc = subprocess.Popen([harness.PROGRAM, path], env=box.env(), stdout=subprocess.DEVNULL,
                                stderr=err, preexec_fn=limited_to_1024)
        proc.err_file = err
        self.addCleanup(stop, proc)
        wait_for_socket(box.socket, proc)
        phases = Phases(self, box, proc)
        self.addCleanup(phases.close)

        def idle_connections():
            # An edit to save, made before the abusers come.
            edit = Client(box.socket, 60)
            before = os.stat(path).st_mtime_ns
            self.assertIn("result", edit.call("set_style", {"ids": [ids[0]], "fill": "#00ff00"}))
            edit.close()
            held, refused = [], 0
            for _ in range(1100):
                held.append(connect(box.socket, 5))
            # The refused ones hear why, and are closed.
            for s in held:
                s.setblocking(False)
            time.sleep(1)
            for s in held:
                try:
                    data = s.recv(4096)
                except BlockingIOError:
                    continue
                if data and b"the most it takes at once" in data:
                    refused += 1
            self.assertGreater(refused, 0)
            # A new client is refused or served, never left waiting.
            c = connect(box.socket, 10)
            answer = read_line(c) if refused else None
            c.close()
            self.assertTrue(answer is None or "error" in answer)
            # The person saves while they hold every connection: Ctrl+S writes.
            press(proc, "ctrl+s")
            end = time.monotonic() + 30
            while os.stat(path).st_mtime_ns == before and time.monotonic() < end:
                time.sleep(0.1)
            self.assertNotEqual(os.stat(path).st_mtime_ns, before, "Ctrl+S wrote nothing")
            with open(path) as f:
                self.assertIn("#ff00ff00", f.read())
            for s in held:
                s.close()
            log = ""
            for root, _, files in os.walk(box.root):
                for name in files:
                    if name == "app.log":
                        with open(os.path.join(root, name), errors="replace") as f:
                            log += f.read()
            self.assertIn("the most served at once", log)
            return {"idle_connections": 1100, "refused": refused}

        # The edit in this phase may be held a moment for the save; the
        # save itself runs on the window's thread, not the socket's.
        phases.run("4 idle connections", idle_connections)


class ManyClients(unittest.TestCase):
    """1,000 concurrent connections, 20 requests each: all answered."""

    def test_thousand_clients(self):
        raise_own_descriptor_limit()
        box = Sandbox()
        self.addCleanup(box.close)
        proc = box.start()
        self.addCleanup(stop, proc)
        wait_for_socket(box.socket, proc)
        clients = [Client(box.socket, 60) for _ in range(1000)]
        barrier = threading.Barrier(1000)

        def work(i):
            barrier.wait()
            times = []
            for k in range(20):
                method = ("status_get", "selection_get", "events_wait")[k % 3]
                params = {"timeout_ms": 0} if method == "events_wait" else {}
                start = time.monotonic()
                answer = clients[i].call(method, params)
                times.append((time.monotonic() - start) * 1000.0)
                if "result" not in answer:
                    raise AssertionError(answer)
            return times

        results = in_threads(1000, work)
        times = [t for r in results for t in r]
        for c in clients:
            c.close()
        figure = {"answered": len(times), "p50_ms": round(percentile(times, 50), 1),
                  "p99_ms": round(percentile(times, 99), 1)}
        print("many clients: %s" % json.dumps(figure), file=sys.stderr, flush=True)
        self.assertEqual(len(times), 20000)
        self.assertLessEqual(figure["p99_ms"], 1000.0)


if __name__ == "__main__":
    harness.PROGRAM = sys.argv[1]
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
