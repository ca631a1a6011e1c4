"""A desktop of its own for one scenario: Xvfb, a session bus, openbox and a German keyboard;
the built program started on a fresh demo data directory with its own settings folder.

Windows and controls are found through the accessibility interface (the names a user reads:
window titles, field labels, button texts); every input is a real key or mouse event (xdotool).
Nothing waits a fixed time: every wait polls for what the user would see, up to a limit.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT = float(os.environ.get("VD_E2E_WAIT", "30"))


class StepFailed(AssertionError):
    pass


class Desktop:
    def __init__(self, build, scenario, shots):
        self.build = os.path.abspath(build)
        self.scenario = scenario
        self.shots = shots
        self.root = tempfile.mkdtemp(prefix="vd-e2e-")
        self.procs = []
        self.step_no = 0
        self.env = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "VARDENO_DIR"):
            self.env.pop(k, None)
        home = self._dir("home")
        run = self._dir("run")
        os.chmod(run, 0o700)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": self._dir("config"),
            "XDG_DATA_HOME": self._dir("share"),
            "XDG_CACHE_HOME": self._dir("cache"),
            "XDG_RUNTIME_DIR": run,
            # Always there, and xdotool needs a UTF-8 locale to type umlauts.
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        self._start_x()
        self._start_bus()
        subprocess.run(["setxkbmap", "-display", self.env["DISPLAY"], "de"], env=self.env, check=True)
        self._spawn(["openbox", "--sm-disable"])
        # The accessibility library reads the bus address from the environment when imported.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME",
                                                    "XDG_RUNTIME_DIR", "XDG_CACHE_HOME")})
        import pyatspi  # noqa: E402  (after the environment is set)
        self.atspi = pyatspi
        self.program = None
        self.data = None

    # ---- processes ----------------------------------------------------------------------

    def _dir(self, name):
        p = os.path.join(self.root, name)
        os.makedirs(p, exist_ok=True)
        return p

    def _spawn(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                             stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def _start_x(self):
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    pass_fds=[w])
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        if not num:
            raise RuntimeError("Xvfb startet nicht")
        self.env["DISPLAY"] = ":" + num

    def _start_bus(self):
        p = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        addr = p.stdout.readline().decode().strip()
        if not addr:
            raise RuntimeError("dbus-daemon startet nicht")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = addr

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(p.pid, signal.SIGTERM)
        deadline = time.time() + 5
        for p in reversed(self.procs):
            with contextlib.suppress(subprocess.TimeoutExpired):
                p.wait(max(0.1, deadline - time.time()))
            if p.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- the program ---------------------------------------------------------------------

    def vdadm(self, *args, check=True, input=None):
        r = subprocess.run([os.path.join(self.build, "vdadm"), *args], env=self.env, capture_output=True,
                           text=True, input=input)
        if check and r.returncode != 0:
            raise StepFailed(f"vdadm {' '.join(args)}: Code {r.returncode}\n{r.stdout}\n{r.stderr}")
        return r

    def make_demo(self, n=300):
        with self.step("Demo-Datenbestand anlegen"):
            self.data = os.path.join(self.root, "daten")
            self.vdadm("init", self.data, "--demo", str(n))
        return self.data

    def start(self, data=None, settings=None):
        """Starts vdadr32 on the data directory; returns when its main window shows."""
        with self.step("Programm starten"):
            return self._start(data, settings)

    def _start(self, data, settings):
        env = dict(self.env)
        env["VARDENO_DIR"] = data or self.data
        if settings:
            env["XDG_CONFIG_HOME"] = settings
        self.log = open(os.path.join(self.root, "vdadr32.log"), "w")
        self.program = self._spawn([os.path.join(self.build, "vdadr32")], env=env, stdout=self.log,
                                   stderr=subprocess.STDOUT)
        self.main = self.window(r"^Adressverwaltung$", role="frame")
        # Commands are taken once the start is done.
        self.until(lambda: self.command_ready(), "Das Programm nimmt keine Befehle an")
        return self.program

    def command_ready(self):
        r = subprocess.run(["gdbus", "call", "--session", "-d", "org.vardeno.vdadr32", "-o", "/vdadr32", "-m",
                            "org.vardeno.vdadr32.Commands"], env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "705" in r.stdout

    def command(self, cid):
        r = subprocess.run(["gdbus", "call", "--session", "-d", "org.vardeno.vdadr32", "-o", "/vdadr32", "-m",
                            "org.vardeno.vdadr32.RunCommand", str(cid)], env=self.env, capture_output=True,
                           text=True)
        if r.returncode != 0 or "true" not in r.stdout:
            raise StepFailed(f"RunCommand {cid}: {r.stdout}{r.stderr}")

    def ended(self, timeout=WAIT):
        try:
            return self.program.wait(timeout) is not None
        except subprocess.TimeoutExpired:
            return False

    # ---- waiting ---------------------------------------------------------------------------

    def until(self, pred, what, timeout=WAIT):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                v = pred()
                if v:
                    return v
            except Exception as e:  # the accessibility tree changes under us
                last = e
            time.sleep(0.05)
        raise StepFailed(what + (f" ({last})" if last else ""))

    # ---- windows and controls ----------------------------------------------------------------

    def _apps(self):
        desk = self.atspi.Registry.getDesktop(0)
        return [desk.getChildAtIndex(i) for i in range(desk.childCount)]

    def windows(self):
        out = []
        for app in self._apps():
            if app is None or app.name != "vdadr32":
                continue
            for i in range(app.childCount):
                w = app.getChildAtIndex(i)
                if w is not None and self.showing(w):
                    out.append(w)
        return out

    def showing(self, acc):
        s = acc.getState()
        return s.contains(self.atspi.STATE_SHOWING) or s.contains(self.atspi.STATE_VISIBLE)

    def window(self, title, role=None, timeout=WAIT):
        rx = re.compile(title)

        def find():
            for w in self.windows():
                if rx.search(w.name or "") and (role is None or w.getRoleName() == role):
                    return w
            return None
        w = self.until(find, f"Fenster \"{title}\" erscheint nicht", timeout)
        self.settled(w)
        return w

    def settled(self, w):
        """Waits until the window stands still: the window manager places and sizes a new
        window after it shows, and a click must not go to where it was a moment ago."""
        last = [None]

        def still():
            e = w.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
            now = (e.x, e.y, e.width, e.height)
            same = now == last[0]
            last[0] = now
            if not same:
                time.sleep(0.1)
            return same
        self.until(still, f"Fenster \"{w.name}\" kommt nicht zur Ruhe")

    def gone(self, title, timeout=WAIT):
        rx = re.compile(title)
        self.until(lambda: not any(rx.search(w.name or "") for w in self.windows()),
                   f"Fenster \"{title}\" bleibt offen", timeout)

    def has_window(self, title):
        rx = re.compile(title)
        return any(rx.search(w.name or "") for w in self.windows())

    def find_all(self, root, role=None, name=None, depth=12):
        out = []
        rx = re.compile(name) if name is not None else None

        def walk(a, d):
            if a is None or d > depth:
                return
            r = a.getRoleName()
            if (role is None or r == role) and (rx is None or rx.search(a.name or "")):
                out.append(a)
            if r in ("list", "table", "tree table") and role not in ("list item", "table cell"):
                # Long lists: their items only when asked for.
                return
            for i in range(a.childCount):
                walk(a.getChildAtIndex(i), d + 1)
        walk(root, 0)
        return out

    def control(self, root, role, name, timeout=WAIT):
        return self.until(lambda: (self.find_all(root, role, name) or [None])[0],
                          f"\"{name}\" ({role}) fehlt in \"{root.name}\"", timeout)

    def field(self, window, label):
        """The edit a label names: by its accessible name (its buddy label), else the edit to the
        right of a label with that text on the same line."""
        exact = "^" + re.escape(label) + "$"

        def find():
            named = self.find_all(window, "text", exact)
            if named:
                return named[0]
            for lab in self.find_all(window, "label"):
                if (lab.name or "").replace("&", "") != label:
                    continue
                le = lab.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
                mid = le.y + le.height // 2
                best = None
                for t in self.find_all(window, "text"):
                    te = t.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
                    if te.width > 0 and te.x >= le.x + le.width - 2 and te.y <= mid <= te.y + te.height:
                        if best is None or te.x < best[0]:
                            best = (te.x, t)
                if best:
                    return best[1]
            return None
        return self.until(find, f"Feld \"{label}\" fehlt in \"{window.name}\"")

    def button(self, window, text, which=0):
        """A button by its text; which picks among several with that text, top to bottom."""
        def find():
            bs = [b for b in self.find_all(window, "push button", "^" + re.escape(text) + "$")
                  if b.queryComponent().getExtents(self.atspi.DESKTOP_COORDS).width > 0]
            bs.sort(key=lambda b: b.queryComponent().getExtents(self.atspi.DESKTOP_COORDS).y)
            return bs[which] if len(bs) > which >= -len(bs) else None
        return self.until(find, f"Knopf \"{text}\" fehlt in \"{window.name}\"")

    def text(self, acc):
        try:
            t = acc.queryText()
            return t.getText(0, -1)
        except NotImplementedError:
            return acc.name or ""

    def center(self, acc):
        e = acc.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        if e.width <= 0 or e.height <= 0:
            raise StepFailed(f"\"{acc.name}\" ist nicht zu sehen")
        return e.x + e.width // 2, e.y + e.height // 2

    def focused(self, acc):
        return acc.getState().contains(self.atspi.STATE_FOCUSED)

    # ---- input -------------------------------------------------------------------------------

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def click(self, acc):
        x, y = self.center(acc)
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                               text=True).stdout
        if f"X={x}\n" in where and f"Y={y}\n" in where:
            # Already there: --sync would wait for a move that never comes.
            self.xdo("click", "1")
        else:
            self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)

    # Letters of the German layout by their key; xdotool's own typing drops the shift of capital
    # umlauts and, now and then, an umlaut itself.
    KEYS = {"ä": "adiaeresis", "ö": "odiaeresis", "ü": "udiaeresis", "ß": "ssharp",
            "Ä": "shift+adiaeresis", "Ö": "shift+odiaeresis", "Ü": "shift+udiaeresis", "€": "EuroSign"}

    def type(self, text):
        run = ""
        for ch in text + "\0":
            if ch in self.KEYS or ch == "\0":
                if run.startswith("-"):
                    # xdotool would take it for an option.
                    self.xdo("key", "--clearmodifiers", "minus")
                    run = run[1:]
                if run:
                    self.xdo("type", "--delay", "15", "--clearmodifiers", run)
                    run = ""
                if ch != "\0":
                    self.xdo("key", "--clearmodifiers", self.KEYS[ch])
            else:
                run += ch

    def fill(self, window, label, text):
        """Clicks into the field, replaces its text by typing, and waits until it shows it.

        On a heavily loaded machine the input tool now and then loses an umlaut key on its way
        (it may remap a spare key for it while the program reads the old map): the field is
        typed again then, at most twice, and each repeat is said on standard error, so that a
        program that loses keys itself still fails."""
        f = self.field(window, label)
        for attempt in range(3):
            self.click(f)
            self.until(lambda: self.focused(f), f"\"{label}\" bekommt den Fokus nicht")
            self.key("ctrl+a")
            self.key("BackSpace")
            self.type(text)
            try:
                self.until(lambda: self.text(f) == text, "", timeout=5 if attempt < 2 else WAIT)
                return f
            except StepFailed:
                if attempt == 2:
                    break
                print(f"e2e: \"{label}\" zeigte \"{self.text(f)}\" statt \"{text}\", neu getippt", file=sys.stderr)
        raise StepFailed(f"\"{label}\" zeigt nicht \"{text}\" (sondern \"{self.text(f)}\")")

    def menu(self, window, *path):
        """Chooses a menu entry with the mouse: the bar's entry, then each submenu entry."""
        item = self.control(window, "menu item", "^" + re.escape(path[0]) + "$")
        self.click(item)
        for name in path[1:]:
            rx = "^" + re.escape(name) + r"(\t.*)?$"

            def shown():
                for app in self._apps():
                    if app is None or app.name != "vdadr32":
                        continue
                    for m in self.find_all(app, "menu item", rx, depth=8):
                        e = m.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
                        if e.width > 0 and e.y > 0 and self.showing(m):
                            return m
                return None
            self.click(self.until(shown, f"Menüeintrag \"{name}\" erscheint nicht"))

    def press(self, window, text, which=0):
        self.click(self.button(window, text, which))

    # ---- steps -------------------------------------------------------------------------------

    @contextlib.contextmanager
    def step(self, name):
        self.step_no += 1
        started = time.time()
        try:
            yield
            if os.environ.get("VD_E2E_VERBOSE"):
                print(f"  {self.step_no:2d} {time.time() - started:6.2f} s  {name}", file=sys.stderr)
        except Exception as e:
            os.makedirs(self.shots, exist_ok=True)
            slug = re.sub(r"[^A-Za-z0-9äöüÄÖÜß]+", "_", name)[:50]
            shot = os.path.join(self.shots, f"{self.scenario}-{self.step_no:02d}-{slug}.png")
            subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", shot], env=self.env)
            try:
                shown = ", ".join(f"\"{w.name}\"" for w in self.windows())
            except Exception:
                shown = "?"
            tail = ""
            if getattr(self, "log", None):
                self.log.flush()
                with open(self.log.name, errors="replace") as f:
                    tail = f.read()[-2000:]
            raise StepFailed(f"Schritt {self.step_no} \"{name}\": {e}\nFenster: {shown}\nBildschirm: {shot}\n{tail}") from e

    # ---- data ---------------------------------------------------------------------------------

    def dump(self, table, *extra):
        import csv
        import io
        out = self.vdadm("dump", self.data, table, *extra).stdout
        return list(csv.DictReader(io.StringIO(out)))
