"""Debian's Orca screen reader, headless, against the real window: what it speaks after F5,
F6, F8 and a failed Ctrl+Return in the source window, and that Ctrl+Left in a cell leaves the
program answering.

Orca runs with its speech output off: it then writes every utterance to its debug log as
"SPEECH OUTPUT: '...'", which the test reads (no sound device, no speech synthesizer needed).

Usage: dbus-run-session -- python3 orca_test.py PATH-TO-tavio-emulator [unittest options]
Exits 77 (skipped) when Xvfb, xdotool, openbox or orca is missing."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import atspi_session as s

PROGRAM = None


class Orca:
    """Orca on the session's display, logging what it would speak."""

    def __init__(self, session):
        self.session = session
        self.log = os.path.join(session.folder, "orca.log")
        prefs = os.path.join(session.folder, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        # Orca writes its debug log through a buffered file, which would hold back what it
        # said until it ends: it runs here with that one file opened line-buffered.
        launcher = (
            "import builtins, sys\n"
            "log = sys.argv[-1]\n"
            "_open = builtins.open\n"
            "def line_buffered(file, mode='r', *args, **kwargs):\n"
            "    if file == log and 'w' in mode and not args and 'buffering' not in kwargs:\n"
            "        kwargs['buffering'] = 1\n"
            "    return _open(file, mode, *args, **kwargs)\n"
            "builtins.open = line_buffered\n"
            "sys.argv[0] = %r\n"
            "exec(compile(_open(%r).read(), %r, 'exec'))\n" % ((shutil.which("orca"),) * 3))
        self.proc = subprocess.Popen(
            [sys.executable, "-c", launcher, "--disable", "speech", "--disable", "braille", "--disable", "main-window",
             "--disable", "splash-window", "--user-prefs", prefs, "--debug-file", self.log],
            env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.procs.insert(1, self.proc)  # ended after the program, before the X server
        self.seen = 0

    @staticmethod
    def started():
        """True once Orca is on the accessibility bus (it then listens to its events)."""
        desktop = s.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            try:
                child = desktop.get_child_at_index(i)
                if child and child.get_name() == "orca":
                    return True
            except s.gi.repository.GLib.Error:
                continue
        return False

    def spoken(self):
        """Every utterance so far, in order."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        return re.findall(r"SPEECH OUTPUT: '(.*?)'\s*\{", text, re.S)

    def mark(self):
        """From now on, new() returns only what is spoken after this call."""
        self.seen = len(self.spoken())

    def new(self):
        return self.spoken()[self.seen:]

    def wait_for(self, pattern, timeout=10.0):
        """The first new utterance matching `pattern`, or None."""
        regex = re.compile(pattern)
        found = s.wait_until(lambda: next((u for u in self.new() if regex.search(u)), None),
                             timeout=timeout, step=0.1)
        return found


class OrcaSpeaks(unittest.TestCase):
    def setUp(self):
        self.session = s.Session(PROGRAM)
        if not os.environ.get("TAVIO_KEEP"):
            self.addCleanup(self.session.remove)
        self.addCleanup(self.session.stop)  # also when setting up fails
        # Orca first, as on a student's desktop; the program starts once it listens. Orca
        # refuses to start beside another Orca of the same user (it looks for their processes).
        self.session.start_display()
        self.orca = Orca(self.session)
        self.assertTrue(s.wait_until(self.orca.started, timeout=30, step=0.2),
                        "Orca did not start")
        time.sleep(2)  # its listeners registered
        self.session.start_program()

    def tearDown(self):
        # What Orca said, kept where TAVIO_ORCA_LOG names (the session's folder goes).
        self.session.stop()
        keep = os.environ.get("TAVIO_ORCA_LOG")
        if keep and os.path.exists(self.orca.log):
            shutil.copy(self.orca.log, keep)

    def live_line(self):
        line = self.session.find(role="status bar")
        return s.text_of(line) if line else None

    def step_is_spoken(self, key):
        """Presses `key` and returns what Orca said of the live line's new text."""
        self.orca.mark()
        self.session.keys(key)
        # The live line's text once it changed.
        said = self.orca.wait_for(r"次 P\d|停止|取り消し|ブレークポイント", timeout=10)
        time.sleep(0.5)  # anything more that follows
        return said, self.orca.new()

    def test_steps_and_a_failed_assembly_are_spoken(self):
        session = self.session
        # Orca has started, read the panel and the first cell, which has the focus.
        self.assertIsNotNone(self.orca.wait_for(r"table with 16 rows 16 columns", timeout=30),
                             self.orca.new())
        time.sleep(1)
        for key, expected in (("F5", r"次 P1"), ("F6", r"次 P0"), ("F8", r"取り消し")):
            said, everything = self.step_is_spoken(key)
            self.assertIsNotNone(said, "%s: nothing of the live line in %r" % (key, everything))
            self.assertRegex(said, expected)
            # Once, not once per change of the line.
            self.assertEqual(sum(1 for u in everything if u == said), 1, everything)
        # Ctrl+Left in a cell: Orca asks for the word at the caret; the program keeps answering.
        self.orca.mark()
        session.keys("ctrl+Left", "ctrl+Right", "ctrl+Left")
        time.sleep(1)
        self.assertTrue(session.responding())
        self.assertIsNone(session.emulator.poll())
        # The source window: a program with an error, Ctrl+Return.
        session.keys("F12")
        editor = s.wait_until(lambda: session.find(role="text", name="ソース"), timeout=10)
        self.assertIsNotNone(editor)
        # Typed once the editor has the keyboard focus (the window manager activates the
        # window a moment after it shows).
        self.assertTrue(s.wait_until(
            lambda: editor.get_state_set().contains(s.Atspi.StateType.FOCUSED), timeout=10))
        session.type("        LD  ACC, NOWHERE\n")
        self.assertTrue(s.wait_until(lambda: s.text_of(editor) == "        LD  ACC, NOWHERE\n",
                                     timeout=10), s.text_of(editor))
        # Orca echoes each typed key a little behind: once it has caught up, its queue of
        # events is short again, and what the assembly brings is not dropped with a flood.
        time.sleep(3)
        self.orca.mark()
        session.keys("ctrl+Return")
        said = self.orca.wait_for(r"エラーが 1 個あるので読み込みません", timeout=10)
        self.assertIsNotNone(said, self.orca.new())


def main():
    global PROGRAM
    missing = s.missing_tools() + [t for t in ("orca",) if shutil.which(t) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(77)
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
