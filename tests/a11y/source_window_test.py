"""The source window and the panel's close question in the real window: Xvfb with openbox,
real X key events and clicks through xdotool, what is shown read through AT-SPI.

- Esc with hand-typed cells asks in Japanese (保存する / 保存しない / キャンセル); キャンセル keeps
  the panel, 保存しない closes it; with nothing typed Esc closes at once.
- A source window that the user moved and resized is shown again where the user put it.
- The exercise flow: open a .tavx with Ctrl+O, 採点 with Ctrl+T, click the failed case, F9.
- The editor's margin tells a screen reader the PC line and the breakpoints.

Usage: sh run.sh source_window_test.py PATH-TO-tavio-emulator [unittest options]
Exits 77 (skipped) when Xvfb, xdotool or openbox is missing."""

import os
import re
import subprocess
import sys
import time
import unittest

import atspi_session as s
from atspi_session import Atspi

PROGRAM = None

QUESTION = ("手入力したメモリ・レジスタ・フラグが保存されていません. "
            "パネルを閉じる前に保存しますか?")

# An exercise file as `tavio exercise` writes it: two visible cases, one hidden.
EXERCISE = """TAVIO exercise 1
title: 合計
hidden cases: 1
--- task
# 合計
(80) から (83) の 4 バイトを足して (90) に置く.
--- starter
; ここに書く
        HLT
--- plan
limit 100000
case ramp
poke (80) 10 20 30 40
run
expect mem (90) A0
say "(83) も足しましたか"
case zeros
poke (80) 0 0 0 0
run
expect mem (90) 00
"""

# Forgets (83): 10 + 20 + 30 = 60 at (90).
FORGETFUL = ["        LD  ACC, (80)", "        ADD ACC, (81)", "        ADD ACC, (82)",
             "        ST  ACC, (90)", "        HLT"]


def client_of(session, window):
    """A window's client area (x, y, width, height) as X reports it."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=session.env,
                         capture_output=True, text=True).stdout
    value = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("w", "Width"), ("h", "Height")):
        m = re.search(r"^\s*%s:\s*(-?\d+)" % name, out, re.M)
        value[key] = int(m.group(1)) if m else None
    return (value["x"], value["y"], value["w"], value["h"])


def x_window(session, title):
    """The first visible X window whose title matches `title`, or None."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                         env=session.env, capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def settled(session, window, still=1.0, timeout=15):
    """The window's client area once it has not changed for `still` seconds."""
    last = [None, time.monotonic()]

    def check():
        now = client_of(session, window)
        if now != last[0]:
            last[0], last[1] = now, time.monotonic()
            return None
        return now if time.monotonic() - last[1] >= still else None
    return s.wait_until(check, timeout=timeout, step=0.1)


def click(session, node):
    """A real left click at the middle of an object on the screen."""
    e = node.get_extents(Atspi.CoordType.SCREEN)
    subprocess.run(["xdotool", "mousemove", "--sync", str(e.x + e.width // 2),
                    str(e.y + e.height // 2), "click", "1"], env=session.env, check=True)


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


class SourceWindowSession(unittest.TestCase):
    def setUp(self):
        self.session = s.Session(PROGRAM)
        if not os.environ.get("TAVIO_KEEP"):
            self.addCleanup(self.session.remove)
        self.addCleanup(self.session.stop)
        self.session.start()

    def question_box(self, timeout=10):
        """The close question's box, once it shows."""
        def find():
            for n in self.session.walk():
                try:
                    if n.get_role_name() in ("alert", "dialog") and \
                            n.get_name() == "TAVIO Emulator":
                        return n
                except s.gi.repository.GLib.Error:
                    continue
            return None
        return s.wait_until(find, timeout=timeout, step=0.1)

    def open_source_window(self):
        self.session.keys("F12")
        editor = s.wait_until(lambda: self.session.find(role="text", name="ソース"), timeout=15)
        self.assertIsNotNone(editor, "F12 showed no source editor")
        window = s.wait_until(lambda: x_window(self.session, "TAVIO ソース$"), timeout=10)
        self.assertIsNotNone(window)
        return editor, window

    def cell(self, name):
        return self.session.find(role="table cell", name=name)

    def register(self, name):
        return next(n for n in self.session.walk()
                    if s.matches(n, role="text", name=name))


class CloseQuestion(SourceWindowSession):
    def test_esc_after_typing_a_cell_asks_and_cancel_keeps_the_panel(self):
        session = self.session
        # The first cell has the focus: a byte typed into it, then Esc as if to cancel it.
        session.keys("3", "e")
        self.assertTrue(s.wait_until(lambda: s.text_of(self.cell("プログラム 00")) == "3e" or
                                     s.text_of(self.cell("プログラム 00")).upper() == "3E", 5))
        session.keys("Escape")
        box = self.question_box()
        self.assertIsNotNone(box, "Esc after a typed cell asked nothing")
        labels = [n.get_name() for n in session.walk(box) if n.get_role_name() == "label"]
        self.assertIn(QUESTION, labels)
        buttons = [n.get_name() for n in session.walk(box) if n.get_role_name() == "push button"]
        self.assertEqual(sorted(buttons), sorted(["保存する", "保存しない", "キャンセル"]))
        # Esc in the box is キャンセル: the panel stays, the byte typed with it.
        session.keys("Escape")
        self.assertTrue(s.wait_until(lambda: self.question_box(timeout=0) is None, 10))
        time.sleep(0.5)
        self.assertIsNone(session.emulator.poll(), "the panel closed on キャンセル")
        self.assertIsNotNone(session.find(role="dialog", name="TAVIO Emulator Ver.1.10"))
        self.assertEqual(s.text_of(self.cell("プログラム 00")).upper(), "3E")
        # Asked again, 保存しない closes the panel.
        session.keys("Escape")
        box = self.question_box()
        self.assertIsNotNone(box, "the second Esc asked nothing")
        discard = next(n for n in session.walk(box) if s.matches(n, role="push button",
                                                                   name="保存しない"))
        click(session, discard)
        self.assertEqual(session.emulator.wait(10), 0)

    def test_esc_with_nothing_typed_closes_at_once(self):
        self.session.keys("Escape")
        self.assertEqual(self.session.emulator.wait(10), 0)


class Placement(SourceWindowSession):
    def test_a_window_the_user_moved_and_resized_stays_where_the_user_put_it(self):
        session = self.session
        _, window = self.open_source_window()
        placed = settled(session, window)
        self.assertIsNotNone(placed)
        # Moved and resized through the window manager, as a drag of its frame does.
        subprocess.run(["xdotool", "windowsize", str(window), "640", "560", "windowmove",
                        str(window), "150", "90"], env=session.env, check=True)
        moved = settled(session, window)
        self.assertIsNotNone(moved)
        self.assertNotEqual(moved, placed)
        self.assertEqual(moved[2:], (640, 560))
        time.sleep(2)  # longer than the placement's own checks after a show
        self.assertEqual(client_of(session, window), moved)
        # F12 hides it (the panel gets the focus), F12 on the panel shows it again.
        session.keys("F12")
        self.assertTrue(s.wait_until(lambda: x_window(session, "TAVIO ソース$") is None, 10))
        panel = session.find(role="dialog", name="TAVIO Emulator Ver.1.10")
        self.assertTrue(s.wait_until(
            lambda: panel.get_state_set().contains(Atspi.StateType.ACTIVE), 10))
        session.keys("F12")
        shown = s.wait_until(lambda: x_window(session, "TAVIO ソース$"), timeout=10)
        self.assertIsNotNone(shown)
        self.assertEqual(settled(session, shown, still=2.0), moved)


class Exercise(SourceWindowSession):
    def test_open_check_choose_the_failed_case_and_step_back(self):
        session = self.session
        path = os.path.join(session.folder, "sum.tavx")
        with open(path, "w", encoding="utf-8") as f:
            f.write(EXERCISE)
        editor, _ = self.open_source_window()
        session.keys("ctrl+o")
        self.assertTrue(s.wait_until(lambda: x_window(session, "^開く$"), timeout=10))
        time.sleep(0.3)
        session.type(path)
        session.keys("Return")
        self.assertTrue(s.wait_until(lambda: s.text_of(editor) == "; ここに書く\n        HLT\n",
                                     timeout=10), s.text_of(editor))
        task = s.wait_until(lambda: session.find(name="課題の説明"), timeout=5)
        self.assertIsNotNone(task)
        self.assertIn("(80) から (83) の 4 バイトを足して", s.text_of(task))
        self.assertIsNotNone(session.find(
            role="label", name="先生の採点では, このほかに非公開のケースが 1 個あります"))
        # The work replaces the starter, typed into the editor.
        click(session, editor)
        session.keys("ctrl+a", "Delete")
        session.type("\n".join(FORGETFUL) + "\n")
        self.assertTrue(s.wait_until(lambda: s.text_of(editor) == "\n".join(FORGETFUL) + "\n",
                                     timeout=10), s.text_of(editor))
        session.keys("ctrl+t")
        results = s.wait_until(lambda: session.find(name="採点の結果"), timeout=5)
        self.assertIsNotNone(results)
        self.assertTrue(s.wait_until(lambda: len(children(results)) == 2, timeout=10))
        rows = [c.get_name() for c in children(results)]
        self.assertEqual(rows, ["× 不合格  ramp: mem 190 is 60, expected A0\n"
                                "ヒント: (83) も足しましたか", "○ 合格  zeros"])
        # The failed case, clicked: the panel holds the machine as the case left it.
        click(session, children(results)[0])
        self.assertTrue(s.wait_until(lambda: s.text_of(self.cell("データ 90")) == "60", 10),
                        s.text_of(self.cell("データ 90")))
        self.assertEqual(s.text_of(self.cell("データ 83")), "40")
        # The phase log names the case's load.
        logs = [n for n in session.walk() if n.get_name() == "フェーズの記録" and
                n.get_role_name() in ("tree table", "table", "tree")]
        self.assertEqual(len(logs), 1, [n.get_role_name() for n in session.walk()
                                        if n.get_name() == "フェーズの記録"])
        self.assertTrue(s.wait_until(
            lambda: any(n.get_name() == "ケース ramp: メモリへ読み込み"
                        for n in session.walk(logs[0])), timeout=5))
        # F9 from the failure: the HLT taken back, then the store.
        session.keys("F9")
        self.assertTrue(s.wait_until(lambda: s.text_of(self.register("PC")) == "08", 10),
                        s.text_of(self.register("PC")))
        self.assertEqual(s.text_of(self.cell("データ 90")), "60")
        session.keys("F9")
        self.assertTrue(s.wait_until(lambda: s.text_of(self.register("PC")) == "06", 10))
        self.assertTrue(s.wait_until(lambda: s.text_of(self.cell("データ 90")) == "00", 10))


class Margin(SourceWindowSession):
    def test_the_margin_tells_the_pc_line_and_the_breakpoints(self):
        session = self.session
        editor, _ = self.open_source_window()
        margin = session.find(name="行番号とブレークポイント")
        self.assertIsNotNone(margin, "the margin is not on the accessibility bus")
        session.type("        LD  ACC, 01\n        ADD ACC, 01\n        HLT\n")
        session.keys("ctrl+Return")
        self.assertTrue(s.wait_until(lambda: margin.get_description() == "PC: 1 行目", 10),
                        margin.get_description())
        session.keys("F6")  # the LD: PC on the second line
        session.keys("ctrl+Home", "Down", "ctrl+b", "Down", "ctrl+b")
        expected = "PC: 2 行目; ブレークポイント: 2 行目, 3 行目"
        self.assertTrue(s.wait_until(lambda: margin.get_description() == expected, 10),
                        margin.get_description())
        session.keys("ctrl+b")  # the HLT's breakpoint off again
        self.assertTrue(s.wait_until(
            lambda: margin.get_description() == "PC: 2 行目; ブレークポイント: 2 行目", 10),
            margin.get_description())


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
