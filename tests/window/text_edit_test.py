"""The on-canvas text editor of the real program as a screen reader meets it:
a multi-line text box labelled "Text in edit" while a text is edited, gone
when the edit ends.

Run as: text_edit_test.py PROGRAM under a session bus (dbus-run-session)
with /usr/bin/python3 (pyatspi). The program gets an X server of its own.
"""

import sys
import time
import unittest
import warnings

import pyatspi

import command_bar_test as bar
import seen
from shell_test import find, states

EDITOR = "Text in edit"


class TextEditThroughTheProgram(bar.OwnDisplay, unittest.TestCase):
    def setUp(self):
        self.program = bar.Program()
        self.addCleanup(self.program.stop)
        self.pid = self.program.process.pid

    def editors(self):
        return [n for n in seen.widgets(self.pid) if n.name == EDITOR]

    def test_the_editor_reads_as_a_multi_line_text_box(self):
        p = self.program
        self.assertEqual(self.editors(), [], "no editor before an edit")
        # A new text with the Type tool: a press on the canvas, then typing.
        p.keys("t")
        p.xdotool("mousemove", "--window", p.window, "720", "450")
        time.sleep(0.15)
        p.xdotool("click", "1")
        time.sleep(0.6)
        p.type("Hi")
        editor = find(self.pid, lambda a: a.name == EDITOR, "the text editor")
        self.assertEqual(editor.getRole(), pyatspi.ROLE_TEXT, editor.getRoleName())
        shown = states(editor)
        self.assertTrue(shown.contains(pyatspi.STATE_MULTI_LINE), "multi-line")
        self.assertFalse(shown.contains(pyatspi.STATE_SINGLE_LINE), "not single-line")
        self.assertTrue(shown.contains(pyatspi.STATE_FOCUSABLE), "focusable")
        # It stands where the press was, on the canvas.
        e = editor.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.assertTrue(e.x <= 720 <= e.x + e.width and e.y <= 450 <= e.y + e.height,
                        (e.x, e.y, e.width, e.height))
        # Escape ends the edit and the editor leaves the tree; Return on the
        # still selected text brings it back.
        p.keys("Escape")
        p.wait_for(lambda: not self.editors(), "the editor gone after Escape")
        p.keys("Return")
        again = find(self.pid, lambda a: a.name == EDITOR, "the editor after Return")
        self.assertTrue(states(again).contains(pyatspi.STATE_MULTI_LINE))
        p.keys("Escape")
        p.wait_for(lambda: not self.editors(), "the editor gone again")


if __name__ == "__main__":
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own
    bar.PROGRAM = sys.argv.pop(1)
    unittest.main()
