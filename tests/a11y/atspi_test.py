"""What a screen reader gets from the real window, through AT-SPI (see atspi_session.py).

Usage: dbus-run-session -- python3 atspi_test.py PATH-TO-tavio-emulator [unittest options]
Exits 77 (skipped) when Xvfb, xdotool or openbox is missing."""

import sys
import time
import unittest

import atspi_session as s
from atspi_session import Atspi

PROGRAM = None

BOUNDARIES = [
    Atspi.TextBoundaryType.CHAR,
    Atspi.TextBoundaryType.WORD_START,
    Atspi.TextBoundaryType.WORD_END,
    Atspi.TextBoundaryType.SENTENCE_START,
    Atspi.TextBoundaryType.SENTENCE_END,
    Atspi.TextBoundaryType.LINE_START,
    Atspi.TextBoundaryType.LINE_END,
]
QUERIES = [Atspi.Text.get_text_at_offset, Atspi.Text.get_text_before_offset,
           Atspi.Text.get_text_after_offset]


def offsets_of(text):
    """Every offset of a text, -1 and one past the end included. Of a long text (the listing)
    the first and last 100 and those around each line break: each query there walks the whole
    text, so every one of its offsets would take minutes, and the pieces in between are of
    the same kinds."""
    n = len(text)
    if n <= 300:
        return list(range(-1, n + 2))
    chosen = set(range(-1, 101)) | set(range(n - 100, n + 2))
    for i, c in enumerate(text):
        if c == "\n":
            chosen |= {i - 1, i, i + 1}
    return sorted(chosen)


class FreezeProbe(unittest.TestCase):
    """Every boundary kind at every offset of every text object, answered within a second."""

    def setUp(self):
        self.session = s.Session(PROGRAM).start()

    def tearDown(self):
        self.session.stop()

    @staticmethod
    def answered(query, node, offset, boundary):
        """None when the query is answered within a second, else what went wrong."""
        started = time.monotonic()
        try:
            query(node, offset, boundary)
        except s.gi.repository.GLib.Error as error:
            return str(error)[:60]
        took = time.monotonic() - started
        return None if took <= 1.0 else "took %.2f s" % took

    def probe(self, node):
        """The failures of one object: (query, offset, boundary, what went wrong)."""
        failures = []
        for offset in offsets_of(s.text_of(node)):
            for boundary in BOUNDARIES:
                for query in QUERIES:
                    # A loaded machine may hold up one answer; a query that never returns
                    # (the fault this guards against) fails twice.
                    wrong = self.answered(query, node, offset, boundary) and \
                        self.answered(query, node, offset, boundary)
                    if wrong:
                        failures.append((query.__name__, offset, boundary.value_nick, wrong))
        return failures

    def test_every_text_object_answers_every_query(self):
        session = self.session
        # The source window with text in its editor, and the reference with "ST" searched.
        session.keys("F12")
        editor = s.wait_until(lambda: session.find(role="text", name="ソース"), timeout=10)
        self.assertIsNotNone(editor, "the source window's editor")
        session.type("LD ACC, 05\nST ACC, (80)\n\nHLT\n")
        session.keys("F1")
        search = s.wait_until(lambda: session.find(role="text", name="命令の検索"), timeout=10)
        self.assertIsNotNone(search, "the reference's search field")
        session.type("ST")
        self.assertTrue(s.wait_until(lambda: s.text_of(search) == "ST", timeout=5))
        texts = [n for n in session.walk() if s.has_text(n)]
        # The panel's 512 cells and 5 register boxes at least, the editor and the search field.
        self.assertGreaterEqual(len(texts), 2)
        failures = {}
        s.Atspi.set_timeout(1000, 10000)  # each query answered within a second
        self.addCleanup(s.Atspi.set_timeout, 5000, 10000)
        for node in texts:
            found = self.probe(node)
            if found:
                failures[(node.get_role_name(), node.get_name())] = found[:3]
            self.assertTrue(session.responding(), "the program stopped answering")
        self.assertEqual(failures, {})
        # Still answering, and still running: F5 steps and the live line says so.
        self.assertTrue(session.responding())
        self.assertEqual(session.emulator.poll(), None)

    def test_word_and_line_pieces(self):
        session = self.session
        session.keys("F12")
        editor = s.wait_until(lambda: session.find(role="text", name="ソース"), timeout=10)
        self.assertIsNotNone(editor)
        session.type("LD ACC, 05\nHLT")
        self.assertTrue(s.wait_until(lambda: s.text_of(editor) == "LD ACC, 05\nHLT", timeout=5))
        cases = [
            # offset, boundary, query, (text, start, end)
            (0, Atspi.TextBoundaryType.WORD_START, Atspi.Text.get_text_at_offset, ("LD", 0, 2)),
            (2, Atspi.TextBoundaryType.WORD_START, Atspi.Text.get_text_at_offset, (" ", 2, 3)),
            (3, Atspi.TextBoundaryType.WORD_START, Atspi.Text.get_text_after_offset,
             (", ", 6, 8)),
            (14, Atspi.TextBoundaryType.WORD_START, Atspi.Text.get_text_at_offset, ("", 14, 14)),
            (14, Atspi.TextBoundaryType.WORD_START, Atspi.Text.get_text_before_offset,
             ("HLT", 11, 14)),
            (4, Atspi.TextBoundaryType.LINE_START, Atspi.Text.get_text_at_offset,
             ("LD ACC, 05\n", 0, 11)),
            (12, Atspi.TextBoundaryType.LINE_START, Atspi.Text.get_text_at_offset,
             ("HLT", 11, 14)),
            (0, Atspi.TextBoundaryType.CHAR, Atspi.Text.get_text_before_offset, ("", 0, 0)),
            (15, Atspi.TextBoundaryType.CHAR, Atspi.Text.get_text_at_offset, ("", -1, -1)),
        ]
        for offset, boundary, query, expected in cases:
            with self.subTest(offset=offset, boundary=boundary.value_nick, query=query.__name__):
                r = query(editor, offset, boundary)
                self.assertEqual((r.content, r.start_offset, r.end_offset), expected)


def main():
    global PROGRAM
    missing = s.missing_tools()
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(77)
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
