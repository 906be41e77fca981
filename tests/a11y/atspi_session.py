"""The real tavio-emulator on a private Xvfb with a window manager (openbox), seen through
AT-SPI as a screen reader sees it, and driven with real X key events through xdotool.

Run inside a D-Bus session of its own (dbus-run-session), which starts the accessibility bus
on the first request. Every wait is for a condition, with a time limit."""

import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A call that the program does not answer in 5 s fails (the freeze probe asks for 1 s).
Atspi.set_timeout(5000, 10000)

APP_NAME = "tavio-emulator"


def missing_tools():
    """The programs these tests need that are not installed."""
    return [t for t in ("Xvfb", "xdotool", "openbox") if shutil.which(t) is None]


def wait_until(condition, timeout=10.0, step=0.02):
    end = time.monotonic() + timeout
    context = gi.repository.GLib.MainContext.default()
    while True:
        # Events that AT-SPI delivers meanwhile (the desktop's list of programs among them).
        while context.iteration(False):
            pass
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


class Session:
    """Xvfb, openbox and the program; stop() ends them in reverse order."""

    def __init__(self, program, size="1920x1080"):
        self.program = program
        self.size = size
        self.procs = []
        self.folder = tempfile.mkdtemp(prefix="tavio-a11y-")
        self.display = None
        self.app = None

    def start(self, extra_env=None):
        self.start_display(extra_env)
        return self.start_program()

    def start_display(self, extra_env=None):
        """Xvfb and openbox."""
        read, write = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
             self.size + "x24"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.folder,
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "XDG_RUNTIME_DIR": self.folder,
            # Qt's AT-SPI bridge, on whether or not a screen reader runs.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        env.pop("QT_QPA_PLATFORM", None)
        if extra_env:
            env.update(extra_env)
        self.env = env
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        # openbox is up when it has set the root window's supporting-WM property.
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
            text=True).stdout, timeout=10)
        return self

    def start_program(self):
        """The program, once it is on the accessibility bus with its panel."""
        # The accessibility bus and its registry up first (they start on the first request):
        # a program that comes before the registry is never listed on the desktop.
        Atspi.get_desktop(0).get_child_count()
        self.log = open(os.path.join(self.folder, "emulator.log"), "w")
        self.emulator = subprocess.Popen([self.program], cwd=self.folder, env=self.env,
                                         stdout=self.log, stderr=subprocess.STDOUT)
        self.procs.append(self.emulator)
        self.app = wait_until(self._find_app, timeout=30, step=0.1)
        if not self.app:
            raise RuntimeError("the program never appeared on the accessibility bus (exit %s)"
                               % self.emulator.poll())
        panel = wait_until(lambda: self.find(role="dialog"), timeout=15)
        if not panel:
            raise RuntimeError("no panel window on the accessibility bus")
        # Keys go where the focus is: wait until the window manager made the panel active.
        if not wait_until(lambda: panel.get_state_set().contains(Atspi.StateType.ACTIVE),
                          timeout=15):
            raise RuntimeError("the panel never became the active window")
        return self

    def _find_app(self):
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()  # programs that came since an event listener last ran
        for i in range(desktop.get_child_count()):
            try:
                child = desktop.get_child_at_index(i)
                if child and child.get_name() == APP_NAME and child.get_process_id() == \
                        self.emulator.pid:
                    return child
            except gi.repository.GLib.Error:
                continue
        return None

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.procs = []
        if getattr(self, "log", None):
            self.log.close()
            self.log = None

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    # -- input ---------------------------------------------------------------------------

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *names], env=self.env, check=True)

    def type(self, text):
        """Types `text`, each line break as the Return key."""
        for i, line in enumerate(text.split("\n")):
            if i:
                self.keys("Return")
            if line:
                subprocess.run(["xdotool", "type", "--delay", "10", line], env=self.env,
                               check=True)

    # -- the accessibility tree ----------------------------------------------------------

    def responding(self):
        """True when the program answers a call within the time limit."""
        try:
            return self.app.get_child_count() >= 1
        except gi.repository.GLib.Error:
            return False

    def walk(self, root=None):
        """Every object below `root` (the application), depth first, in child order."""
        out = []
        stack = [root or self.app]
        while stack:
            node = stack.pop()
            out.append(node)
            try:
                children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
            except gi.repository.GLib.Error:
                children = []
            stack.extend(reversed([c for c in children if c is not None]))
        return out

    def find(self, root=None, **match):
        for node in self.walk(root):
            if matches(node, **match):
                return node
        return None

    def windows(self):
        return [self.app.get_child_at_index(i) for i in range(self.app.get_child_count())]

    def focused(self):
        for node in self.walk():
            try:
                if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                    return node
            except gi.repository.GLib.Error:
                continue
        return None


def matches(node, role=None, name=None):
    try:
        if role is not None and node.get_role_name() != role:
            return False
        if name is not None and node.get_name() != name:
            return False
        return True
    except gi.repository.GLib.Error:
        return False


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1)


def has_text(node):
    try:
        return "Text" in node.get_interfaces()
    except gi.repository.GLib.Error:
        return False
