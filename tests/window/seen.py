"""What a person sees in the program's window: its widgets as a screen reader
reads them over AT-SPI, and the pixels of a part of it.

Needs /usr/bin/python3 with pyatspi and a session bus shared with the
program (ctest runs under dbus-run-session); `import` from ImageMagick for
the pixels.
"""

import subprocess
import time

import pyatspi


class Node:
    """One accessible object of the window: its role, name, description and
    box in window coordinates (none when it has no component)."""

    def __init__(self, role, name, description, box, text):
        self.role = role
        self.name = name
        self.description = description
        self.box = box
        self.text = text

    def __repr__(self):
        return "%s %r %r %s" % (self.role, self.name, self.text, self.box)


def _node(accessible):
    box = None
    try:
        extents = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        box = (extents.x, extents.y, extents.width, extents.height)
    except (NotImplementedError, Exception):  # no component: no box
        pass
    text = None
    try:
        t = accessible.queryText()
        text = t.getText(0, t.characterCount)
    except (NotImplementedError, Exception):
        pass
    return Node(accessible.getRoleName(), accessible.name or "", accessible.description or "",
                box, text)


def widgets(pid, limit=20000):
    """Every accessible object the program with `pid` shows (hidden widgets
    are not in the tree), depth first; empty when it has not registered."""
    found = []
    for accessible in _accessibles(pid, limit):
        try:
            found.append(_node(accessible))
        except Exception:
            continue
    return found


def wait_for_widget(pid, test, what, limit=20):
    """The first widget for which `test` holds, waiting for it to show."""
    deadline = time.monotonic() + limit
    while True:
        for node in widgets(pid):
            if test(node):
                return node
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s; shown: %s" % (what, widgets(pid)))
        time.sleep(0.2)


def labels(pid):
    return [n.name for n in widgets(pid) if n.role == "label"]


def pixels(window, box, env):
    """The RGB pixels of `box` (x, y, width, height) of the X window, row by
    row."""
    x, y, w, h = box
    done = subprocess.run(["import", "-silent", "-window", window, "-crop",
                           "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                          env=env, capture_output=True, timeout=30, check=True)
    data = done.stdout
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def luminance(rgb):
    def channel(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def text_contrast(colours):
    """The contrast of text against its background in a patch of pixels:
    the commonest colour is the background, the text's colour is the one
    furthest from it."""
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    background = max(counts, key=counts.get)
    return max(contrast(background, c) for c in counts), background


def press(pid, name, role="push button", limit=20):
    """Presses the button called `name` as a screen reader would (GTK names
    a dialog's button by its mnemonic and its label: "_Cancel Cancel")."""
    deadline = time.monotonic() + limit
    while True:
        for accessible in _accessibles(pid):
            try:
                called = accessible.name or ""
                if accessible.getRoleName() == role and (called == name or
                                                         called.endswith(" " + name)):
                    action = accessible.queryAction()
                    for i in range(action.nActions):
                        if action.getName(i) in ("click", "activate", "press"):
                            action.doAction(i)
                            return
            except Exception:
                continue
        if time.monotonic() > deadline:
            raise AssertionError("no button %r; shown: %s" % (name, widgets(pid)))
        time.sleep(0.2)


def _accessibles(pid, limit=20000):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        stack, count = [app], 0
        while stack and count < limit:
            accessible = stack.pop()
            count += 1
            yield accessible
            try:
                stack.extend(reversed([c for c in accessible if c is not None]))
            except Exception:
                continue
        return
