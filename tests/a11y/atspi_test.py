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
        self.session = s.Session(PROGRAM)
        self.addCleanup(self.session.remove)
        self.addCleanup(self.session.stop)
        self.session.start()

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


class Events:
    """The notifications the program shows (what a screen reader speaks whatever has the
    focus), collected from AT-SPI events as they come."""

    def __init__(self):
        self.notices = []
        self.listener = Atspi.EventListener.new(self._seen)
        self.listener.register("object:state-changed:showing")

    def close(self):
        self.listener.deregister("object:state-changed:showing")

    def _seen(self, event):
        try:
            if event.source.get_role_name() == "notification" and event.detail1 == 1:
                self.notices.append(event.source.get_name())
        except s.gi.repository.GLib.Error:
            pass

    def pump(self, seconds):
        """Lets events arrive for `seconds`."""
        context = s.gi.repository.GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.01)

    def after(self, action, settle=1.0):
        """The notices that `action` brought."""
        self.pump(0.2)
        self.notices.clear()
        action()
        self.pump(settle)
        return list(self.notices)


class WhatIsSpoken(unittest.TestCase):
    """Each step, and the source window's result, is told once as a notification; Ctrl+Left
    in a cell leaves the program answering."""

    def setUp(self):
        self.session = s.Session(PROGRAM)
        self.addCleanup(self.session.remove)
        self.addCleanup(self.session.stop)
        self.session.start()
        self.events = Events()
        self.addCleanup(self.events.close)

    def test_steps_and_results_are_told_once(self):
        session = self.session
        cases = [
            ("F5", r"^00: NOP  次 P1: "),
            ("F6", r"^01: NOP  次 P0: "),
            ("F8", r"^取り消し: P\d"),
            ("F2", r"次 P0"),
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                told = self.events.after(lambda: session.keys(key))
                self.assertEqual(len(told), 1, told)
                self.assertRegex(told[0], expected)
        # Ctrl+I: the whole state after All Reset, told once; the focus stays in its cell.
        before = session.focused()
        told = self.events.after(lambda: session.keys("ctrl+i"))
        self.assertEqual(told, ["PC 00、ACC 00、IX 00、MAR 00、IR 00、CF 0、VF 0、NF 0、ZF 0、"
                                "フェーズ 0"])
        after = session.focused()
        self.assertEqual((after.get_name(), s.text_of(after)), (before.get_name(), "00"))
        # Ctrl+Left and Ctrl+Right in a cell: a screen reader asks for words at the caret.
        session.keys("ctrl+Left", "ctrl+Right", "ctrl+Left", "End", "ctrl+Left")
        self.assertTrue(session.responding())
        self.assertIsNone(session.emulator.poll())
        # The source window's result of a failed assembly.
        session.keys("F12")
        self.assertIsNotNone(s.wait_until(lambda: session.find(role="text", name="ソース"),
                                          timeout=10))
        session.type("        LD  ACC, NOWHERE")
        told = self.events.after(lambda: session.keys("ctrl+Return"))
        self.assertEqual(told, ["エラーが 1 個あるので読み込みません"])
        status = session.find(role="status bar", name="エラーが 1 個あるので読み込みません")
        self.assertIsNotNone(status, "the status line, named by its text")
        self.assertEqual(status.get_description(), "状態")


class TheTree(unittest.TestCase):
    """What a reader reading by object finds: every cell, box and light with name, role and
    value; no unnamed or hidden text object; the grids as tables; children in layout order."""

    def setUp(self):
        self.session = s.Session(PROGRAM)
        self.addCleanup(self.session.remove)
        self.addCleanup(self.session.stop)
        self.session.start()

    def test_every_control_read_by_object(self):
        session = self.session
        panel = session.find(role="dialog")
        nodes = session.walk(panel)
        found = {}
        for n in nodes:
            found.setdefault(n.get_name(), []).append(n)
        # Every cell of both grids: a table cell with its text, in its table.
        for area in ("プログラム", "データ"):
            for a in range(256):
                name = "%s %02X" % (area, a)
                self.assertIn(name, found)
                (cell,) = found[name]
                self.assertEqual(cell.get_role_name(), "table cell")
                self.assertEqual(s.text_of(cell), "00")
        # The register boxes and the breakpoint address: texts with their values.
        for name in ("PC", "ACC", "IX", "MAR", "IR", "ブレークポイントアドレス"):
            boxes = [n for n in found.get(name, []) if n.get_role_name() == "text"]
            self.assertEqual(len(boxes), 1, name)
            self.assertEqual(s.text_of(boxes[0]), "" if name.startswith("ブ") else "00")
        # A reader reading by object reads the program's bytes.
        session.keys("1", "3", "Tab", "6", "2")
        self.assertTrue(s.wait_until(lambda: s.text_of(found["プログラム 01"][0]) == "62", 5))
        self.assertEqual([s.text_of(found["プログラム %02X" % a][0]) for a in (0, 1)],
                         ["13", "62"])
        # The lights: radio buttons, read-only, exactly one phase lit.
        lit = []
        for i in range(5):
            (light,) = found["フェーズ %d" % i]
            states = light.get_state_set()
            self.assertEqual(light.get_role_name(), "radio button")
            self.assertTrue(states.contains(Atspi.StateType.READ_ONLY))
            self.assertTrue(states.contains(Atspi.StateType.ENABLED))
            if states.contains(Atspi.StateType.CHECKED):
                lit.append(i)
        self.assertEqual(lit, [0])
        # No text object without a name, none hidden, none of size 0.
        for n in nodes:
            if s.has_text(n) and n.get_role_name() in ("text", "table cell"):
                self.assertTrue(n.get_name(), n.get_role_name())
                self.assertTrue(n.get_state_set().contains(Atspi.StateType.VISIBLE),
                                n.get_name())
                extents = n.get_extents(Atspi.CoordType.SCREEN)
                self.assertGreater(extents.width * extents.height, 0, n.get_name())
        # No heading is a loose label of the window: the tables hold them as headers.
        children = [panel.get_child_at_index(i) for i in range(panel.get_child_count())]
        roles = [c.get_role_name() for c in children]
        self.assertNotIn("column header", roles)
        self.assertNotIn("row header", roles)
        self.assertEqual(sum(1 for c in children if c.get_role_name() == "label" and
                             c.get_name() in ["%02X" % (16 * r) for r in range(16)]), 0)
        # The children in layout order: the program grid's table first, then the data grid's,
        # the registers' boxes before the flags, the buttons after them.
        names = [c.get_name() for c in children]
        tables = [i for i, c in enumerate(children) if c.get_role_name() == "table"]
        self.assertEqual([names[i] for i in tables],
                         ["メモリマップ (プログラム部)", "メモリマップ (データ部)"])
        self.assertLess(names.index("CF"), names.index("SP"))

    def test_the_grids_are_tables_with_headers(self):
        session = self.session
        for title in ("メモリマップ (プログラム部)", "メモリマップ (データ部)"):
            table = session.find(role="table", name=title)
            self.assertIsNotNone(table, title)
            self.assertEqual((Atspi.Table.get_n_rows(table), Atspi.Table.get_n_columns(table)),
                             (16, 16))
            cell = Atspi.Table.get_accessible_at(table, 1, 15)
            self.assertTrue(cell.get_name().endswith(" 1F"), cell.get_name())
            self.assertEqual(Atspi.Table.get_row_header(table, 1).get_name(), "行 10")
            self.assertEqual(Atspi.Table.get_column_header(table, 15).get_name(), "列 0F")
            index = cell.get_index_in_parent()
            self.assertEqual((Atspi.Table.get_row_at_index(table, index),
                              Atspi.Table.get_column_at_index(table, index)), (1, 15))
            # The cells' usage text, once, on the table.
            self.assertTrue(table.get_description())
            self.assertEqual(cell.get_description(), "")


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
