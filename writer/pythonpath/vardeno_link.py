# The live-link client of the Vardeno Adressverwaltung for the word processor: a conversation
# with the link service (org.vardeno.vd, object /adr, interface org.vardeno.DDE) on the session
# bus, through GLib's D-Bus (Gio); no program is started for it.
#
# Every conversation has its own private bus connection: the service counts a conversation per
# connection, and its Advise signals go to that connection alone.
import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.vardeno.vd"
PATH = "/adr"
INTERFACE = "org.vardeno.DDE"
TOPIC = "adr"

# The items the fields may be named after, with the texts the user knows them by.
ITEMS = [
    ("an1", "Postanschrift"),
    ("fname", "Name (Firma)"),
    ("pname", "Name (Partner)"),
    ("vname", "Vorname"),
    ("tel", "Telefon"),
    ("fax", "Fax"),
    ("ort", "Ort"),
    ("notiz", "Adress-Notiz"),
    ("briefanrede", "Briefanrede"),
]
ITEM_NAMES = [i for i, _ in ITEMS]

NOT_RUNNING = ("Die Vardeno Adressverwaltung läuft nicht.\n\n"
               "Bitte starten Sie die Adressverwaltung und wählen Sie dort die Adresse, "
               "die in den Brief soll.")
NO_ADDRESS = "In der Adressverwaltung ist keine Adresse gewählt."
NO_BUS = "Keine Verbindung zum Sitzungsbus: Die Adressverwaltung ist nicht erreichbar."
TIMEOUT_MS = 5000


class LinkError(Exception):
    """A German text for the user."""


def decode(data):
    """The link text format: Windows ANSI (code page 1252) text followed by one NUL."""
    if isinstance(data, GLib.Variant):
        data = data.unpack()
    raw = bytes(data)
    while raw.endswith(b"\0"):
        raw = raw[:-1]
    return raw.decode("cp1252", errors="replace")


def _new_connection():
    try:
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    except GLib.Error as e:
        raise LinkError(NO_BUS) from e


def _error_text(e):
    # The service's refusals carry a German text; GLib puts the error name in front of it.
    msg = e.message or ""
    remote = Gio.DBusError.get_remote_error(e)
    if remote:
        Gio.DBusError.strip_remote_error(e)
        msg = e.message or remote
    return msg


class Conversation:
    """Connect, Request, AdviseStart ... over one private connection."""

    def __init__(self, connection=None):
        self._own = connection is None
        self.conn = connection or _new_connection()
        self.connected = False

    def _call(self, method, args, reply):
        try:
            return self.conn.call_sync(SERVICE, PATH, INTERFACE, method, args,
                                       GLib.VariantType.new(reply) if reply else None,
                                       Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None)
        except GLib.Error as e:
            if e.matches(Gio.dbus_error_quark(), Gio.DBusError.SERVICE_UNKNOWN) or \
                    e.matches(Gio.dbus_error_quark(), Gio.DBusError.NAME_HAS_NO_OWNER):
                raise LinkError(NOT_RUNNING) from e
            raise LinkError(_error_text(e)) from e

    def service_running(self):
        try:
            r = self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner",
                                    GLib.Variant("(s)", (SERVICE,)), GLib.VariantType.new("(b)"),
                                    Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)
            return bool(r.unpack()[0])
        except GLib.Error:
            return False

    def connect(self):
        if not self.service_running():
            raise LinkError(NOT_RUNNING)
        ok = self._call("Connect", GLib.Variant("(s)", (TOPIC,)), "(b)").unpack()[0]
        if not ok:
            raise LinkError("Die Adressverwaltung kennt das Thema \"adr\" nicht.")
        self.connected = True

    def request(self, item):
        r = self._call("Request", GLib.Variant("(sss)", (TOPIC, item, "CF_TEXT")), "(ay)")
        return decode(r.get_child_value(0))

    def advise_start(self, item):
        return self._call("AdviseStart", GLib.Variant("(sss)", (TOPIC, item, "CF_TEXT")), "(b)").unpack()[0]

    def advise_stop(self, item):
        return self._call("AdviseStop", GLib.Variant("(ss)", (TOPIC, item)), "(b)").unpack()[0]

    def disconnect(self):
        if self.connected:
            try:
                self._call("Disconnect", None, None)
            except LinkError:
                pass
            self.connected = False

    def close(self):
        self.disconnect()
        if self._own:
            try:
                self.conn.close_sync(None)
            except GLib.Error:
                pass


def request_values(items):
    """The values of some items for the address current now (one short conversation)."""
    c = Conversation()
    try:
        c.connect()
        return {i: c.request(i) for i in items}
    finally:
        c.close()


class LiveLink:
    """Hot links for a set of items that last while a document is open.

    A thread of its own runs a GLib main loop for the connection's signals, so the word
    processor's own loop is never needed. on_value(item, text) is called in that thread for
    every new value; on_state(running) when the address manager starts or ends.
    """

    def __init__(self, items, on_value, on_state=None):
        self.items = list(items)
        self.on_value = on_value
        self.on_state = on_state
        self._ready = threading.Event()
        self._error = None
        self._loop = None
        self._conv = None
        self._thread = threading.Thread(target=self._run, name="vardeno-link", daemon=True)

    def start(self, timeout=10):
        self._thread.start()
        self._ready.wait(timeout)
        if self._error:
            raise self._error

    def add(self, item):
        """Links one more item; its current value comes back through on_value."""
        if item in self.items:
            return
        self.items.append(item)
        if self._loop:
            self._post(self._link_items, [item])

    def stop(self):
        if self._loop:
            self._post(self._finish)
        self._thread.join(5)

    # ---- in the link thread ----

    def _run(self):
        self._context = GLib.MainContext()
        self._context.push_thread_default()
        try:
            try:
                self._conv = Conversation()
            except LinkError as e:
                self._error = e
                self._ready.set()
                return
            conn = self._conv.conn
            self._sub = conn.signal_subscribe(SERVICE, INTERFACE, "Advise", PATH, None,
                                              Gio.DBusSignalFlags.NONE, self._advised)
            self._watch = Gio.bus_watch_name_on_connection(conn, SERVICE, Gio.BusNameWatcherFlags.NONE,
                                                           self._appeared, self._vanished)
            self._loop = GLib.MainLoop(self._context)
            self._ready.set()
            self._loop.run()
        finally:
            self._context.pop_thread_default()

    def _post(self, fn, *args):
        # Runs fn in the link thread (the connection's calls and signals stay in one thread).
        src = GLib.idle_source_new()
        src.set_callback(lambda *_: bool(fn(*args)) and False)
        src.attach(self._context)

    def _link_items(self, items):
        try:
            if not self._conv.connected:
                self._conv.connect()
            for item in items:
                self._conv.advise_start(item)
                self.on_value(item, self._conv.request(item))
        except LinkError:
            self._conv.connected = False
        return False

    def _appeared(self, conn, name, owner):
        self._conv.connected = False
        if self.on_state:
            self.on_state(True)
        self._link_items(self.items)

    def _vanished(self, conn, name):
        self._conv.connected = False
        if self.on_state:
            self.on_state(False)

    def _advised(self, conn, sender, path, iface, signal, params):
        topic, item, data = params.get_child_value(0).get_string(), params.get_child_value(1).get_string(), \
            params.get_child_value(2)
        if topic == TOPIC and item in self.items:
            self.on_value(item, decode(data))

    def _finish(self):
        try:
            if self._conv.connected:
                for item in self.items:
                    try:
                        self._conv.advise_stop(item)
                    except LinkError:
                        pass
            Gio.bus_unwatch_name(self._watch)
            self._conv.conn.signal_unsubscribe(self._sub)
            self._conv.close()
        finally:
            self._loop.quit()
        return False
