"""The command bar's replies and its opening by hover, on the real program:
keys and the pointer through xdotool, what shows read over AT-SPI and the
badge's colours from a screenshot.

Run as: bar_replies_test.py PROGRAM under a session bus (dbus-run-session)
with /usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import sys
import time
import unittest
import warnings

import command_bar_test as bar
import seen

ENTRY = "Type or speak a command"


class BarReplies(bar.OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = bar.Program()
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid

    def reply(self, text):
        """Waits for the line over the canvas that says `text`."""
        return seen.wait_for_widget(self.pid, lambda n: n.role == "label" and n.name == text,
                                    "the reply %r" % text)

    def badge(self, text):
        """The badge that says `text`, after checking its text can be read:
        a contrast of at least 4.5:1 against its own background."""
        p = self.program
        node = seen.wait_for_widget(self.pid, lambda n: n.role == "label" and n.name == text,
                                    "the badge %r" % text)
        x, y, w, h = node.box
        # Inside the rounded corners, which show the canvas behind.
        ratio, background = seen.text_contrast(seen.pixels(p.window, (x + 6, y + 2, w - 12, h - 4),
                                                           p.env))
        self.assertGreaterEqual(ratio, 4.5, "%r on %s" % (text, background))
        return node

    def line(self):
        node = seen.wait_for_widget(self.pid, lambda n: n.name == ENTRY, "the bar's line")
        return node.text

    def test_every_reply_is_shown_and_the_badges_can_be_read(self):
        p = self.program
        # Nothing selected: a command that needs a selection warns, and Enter
        # says why instead of doing nothing visible; the line stays.
        p.keys("Escape", "slash")
        p.type("rotate 15")
        self.badge("Select something first")
        p.keys("Return")
        self.reply("Select something first, or start with \u201cselect \u2026\u201d")
        self.assertEqual(self.line(), "rotate 15")
        p.keys("Escape")

        p.keys("ctrl+a", "slash")
        p.type("opacity 50")
        self.badge("Preview \u00b7 Enter keeps \u00b7 Esc cancels")
        p.keys("Return")
        self.reply("Done: opacity 50")

        # Ctrl+Z in an empty line undoes the document and says what it undid.
        p.keys("slash", "ctrl+z")
        undid = seen.wait_for_widget(self.pid, lambda n: n.role == "label" and
                                     n.name.startswith("Undid "), "the undo's reply")
        self.assertIn("opacity", undid.name.lower())

        # Words for an agent that is not there.
        p.type("hello there friend")
        self.badge("Ask Claude")
        p.keys("Return")
        self.reply("Claude is not connected. Not run: hello there friend")

    def point_at(self, node):
        x, y, w, h = node.box
        self.program.xdotool("mousemove", "--window", self.program.window, str(x + w // 2),
                             str(y + h // 2))

    def bar_open(self):
        return any(n.name == ENTRY for n in seen.widgets(self.pid))

    def test_escape_keeps_the_bar_closed_while_the_pointer_rests_on_it(self):
        p = self.program
        # The dock button at the end of the tool dock; the bar opens beside it.
        button = seen.wait_for_widget(self.pid, lambda n: n.role == "push button" and
                                      n.name == "Command bar", "the dock button")
        centre = button.box
        # Resting on the dock button opens the bar.
        self.point_at(button)
        entry = seen.wait_for_widget(self.pid, lambda n: n.name == ENTRY, "the bar, by hover")
        x, y, w, h = entry.box
        cx, cy = centre[0] + centre[2] // 2, centre[1] + centre[3] // 2
        self.assertGreater(x, centre[0] + centre[2], "the line opens right of its button")
        self.assertTrue(y <= cy < y + h, "the line level with its button")
        # Escape with the pointer resting on the button: the closed bar must
        # not open again under it.
        p.xdotool("mousemove", "--window", p.window, str(cx), str(cy))
        time.sleep(0.8)
        p.keys("Escape")
        time.sleep(0.8)
        # A resting hand still jitters by a pixel now and then.
        for dx in (1, 0, -1, 0, 1, 0):
            p.xdotool("mousemove", "--window", p.window, str(cx + dx), str(cy))
            time.sleep(0.2)
        time.sleep(1.0)
        self.assertFalse(self.bar_open(), "the bar opened again under the resting pointer")
        # Leaving and coming back opens it again.
        p.xdotool("mousemove", "--window", p.window, "100", "100")
        time.sleep(0.8)
        p.xdotool("mousemove", "--window", p.window, str(cx), str(cy))
        seen.wait_for_widget(self.pid, lambda n: n.name == ENTRY, "the bar, by hover again")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
