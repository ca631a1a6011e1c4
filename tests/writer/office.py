# A test bench of its own for the word-processor extension: a private session bus, the address
# manager on a demo data directory (offscreen), and the office suite headless with the extension
# in a fresh profile, reached over a UNO pipe. Used by writer_test.py and bench/writer_bench.py.
import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import uno  # noqa: E402
from com.sun.star.beans import PropertyValue  # noqa: E402


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def wait_for(pred, timeout=20.0, step=0.05, what="condition"):
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > end:
            raise TimeoutError("Zeit abgelaufen: " + what)
        time.sleep(step)


class Bench:
    def __init__(self, vdadm, vdadr32, oxt, demo=60):
        self.vdadm, self.vdadr32, self.oxt = vdadm, vdadr32, oxt
        self.tmp = tempfile.mkdtemp(prefix="vd-writer-")
        self.data = os.path.join(self.tmp, "daten")
        self.profile = uno.systemPathToFileUrl(os.path.join(self.tmp, "profil"))
        # The installation's shared extensions, moved into the bench: "unopkg add --shared" is
        # tested without touching the machine (and root may not install for a user).
        self.shared = uno.systemPathToFileUrl(os.path.join(self.tmp, "shared"))
        self.procs = []
        self.office = None
        self.app = None
        self.ctx = None
        self.office_log = os.path.join(self.tmp, "office.log")
        subprocess.run([vdadm, "init", self.data, "--demo", str(demo)], check=True, stdout=subprocess.DEVNULL)
        self.env = dict(os.environ)
        self.env.update({
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_RUNTIME_DIR": self.tmp,
            "HOME": os.path.join(self.tmp, "home"),
            "VARDENO_DIR": self.data,
            "VARDENO_VDADM": vdadm,
            "QT_QPA_PLATFORM": "offscreen",
            "SAL_USE_VCLPLUGIN": "svp",
        })
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        os.makedirs(self.env["HOME"])
        self._start_bus()

    # ---- processes ----

    def _start_bus(self):
        p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.procs.append(p)
        address = p.stdout.readline().decode().strip()
        p.stdout.close()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def has_name(self, name):
        r = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType.new("(b)"),
                               Gio.DBusCallFlags.NONE, 2000, None)
        return r.unpack()[0]

    def start_app(self):
        self.app = subprocess.Popen([self.vdadr32], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.procs.append(self.app)
        wait_for(lambda: self.has_name("org.vardeno.vd") and self.has_name("org.vardeno.vdadr32"),
                 what="Adressverwaltung auf dem Bus")

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.terminate()
            self.app.wait(10)
        wait_for(lambda: not self.has_name("org.vardeno.vd"), what="Adressverwaltung beendet")

    def run_command(self, cid):
        self.bus.call_sync("org.vardeno.vdadr32", "/vdadr32", "org.vardeno.vdadr32", "RunCommand",
                           GLib.Variant("(i)", (cid,)), GLib.VariantType.new("(b)"), Gio.DBusCallFlags.NONE,
                           5000, None)

    def link_get(self, item):
        """The item's value as the independent client (vdadm link) reads it."""
        r = subprocess.run([self.vdadm, "link", "get", item], env=self.env, stdout=subprocess.PIPE, check=True)
        v = r.stdout.decode("utf-8")
        return v[:-1] if v.endswith("\n") and not v.endswith("\r\n") else v

    def unopkg(self, *args):
        return subprocess.run(["unopkg", *args, *self.office_env()], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)

    def office_env(self):
        return ["-env:UserInstallation=" + self.profile, "-env:UNO_SHARED_PACKAGES_CACHE=" + self.shared]

    def start_office(self):
        pipe = "vdwriter%d" % os.getpid()
        log = open(self.office_log, "wb")
        self.office = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             *self.office_env(), "--accept=pipe,name=%s;urp;" % pipe],
            env=self.env, stdout=subprocess.DEVNULL, stderr=log)
        log.close()
        self.procs.append(self.office)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)

        def connect():
            try:
                return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                if self.office.poll() is not None:
                    raise RuntimeError("Das Office-Programm ist beendet")
                return None
        self.ctx = wait_for(connect, timeout=60, step=0.2, what="UNO-Verbindung")
        self.smgr = self.ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)

    def stop_office(self):
        if self.office and self.office.poll() is None:
            try:
                self.desktop.terminate()
            except Exception:
                pass
            try:
                self.office.wait(30)
            except subprocess.TimeoutExpired:
                self.office.kill()
                self.office.wait()

    def office_messages(self):
        with open(self.office_log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # ---- documents ----

    def new_document(self):
        return self.desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))

    def dispatch(self, doc, url):
        helper = self.smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", self.ctx)
        frame = doc.getCurrentController().getFrame()
        return helper.executeDispatch(frame, url, "", 0, ())

    def field_value(self, doc, item):
        masters = doc.getTextFieldMasters()
        name = "com.sun.star.text.fieldmaster.User." + item
        return masters.getByName(name).Content if masters.hasByName(name) else None

    def close(self):
        self.stop_office()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
