# The Vardeno menu of the word processor: the current address of the running address manager
# into the letter, live fields that follow it, and the mail-merge source.
import configparser
import os
import shutil
import subprocess
import sys
import threading
import time

import uno
import unohelper
from com.sun.star.awt import XCallback
from com.sun.star.document import XDocumentEventListener
from com.sun.star.frame import XDispatch, XDispatchProvider
from com.sun.star.lang import XInitialization, XServiceInfo
from com.sun.star.task import XJob
from com.sun.star.text.ControlCharacter import PARAGRAPH_BREAK

import vardeno_link as link

PROTOCOL = "vnd.vardeno.writer:"
HANDLER_IMPL = "org.vardeno.writer.Dispatcher"
JOB_IMPL = "org.vardeno.writer.Job"
SOURCE_NAME = "Vardeno Adressen"
ODB_NAME = "Vardeno Adressen.odb"
MASTER_PREFIX = "com.sun.star.text.fieldmaster.User."
TITLE = "Vardeno Adressverwaltung"

NO_SOURCE = ("Es gibt noch keine Serienbrief-Daten.\n\n"
             "Bitte in der Adressverwaltung im Adressenexport die Ausgabe "
             "„LibreOffice Writer (Serienbrief)“ wählen, oder: vdadm export VERZEICHNIS --format writer")
NO_VDADM = "Das Programm vdadm der Adressverwaltung wurde nicht gefunden."


def log(text):
    # Also on the error output: a program without a screen (tests, a server) sees it there.
    print("Vardeno: " + text.replace("\n", " "), file=sys.stderr, flush=True)


def show_message(ctx, frame, text, error=True):
    log(text)
    try:
        smgr = ctx.ServiceManager
        toolkit = smgr.createInstanceWithContext("com.sun.star.awt.Toolkit", ctx)
        parent = frame.getContainerWindow() if frame else None
        if parent is None:
            return
        from com.sun.star.awt.MessageBoxType import ERRORBOX, INFOBOX
        box = toolkit.createMessageBox(parent, ERRORBOX if error else INFOBOX, 1, TITLE, text)
        box.execute()
        box.dispose()
    except Exception as e:  # a message that cannot be shown is still in the log
        log("Meldung nicht anzeigbar: %s" % e)


def is_text_document(model):
    try:
        return model is not None and model.supportsService("com.sun.star.text.TextDocument")
    except Exception:
        return False


def block_lines(value, with_salutation=True):
    """The lines of the address block as the link service sends it (item an2: each line ends
    with CR LF); the empty line before the town stays, empty lines at the end go."""
    lines = value.split("\r\n")
    while lines and lines[-1] == "":
        lines.pop()
    if not with_salutation and lines:
        lines = lines[1:]
    return lines


def insert_lines(model, lines):
    """At the view cursor (replacing a selection), one paragraph per line."""
    vc = model.getCurrentController().getViewCursor()
    text = vc.getText()
    cur = text.createTextCursorByRange(vc)
    cur.setString("")
    for i, line in enumerate(lines):
        if i:
            text.insertControlCharacter(cur, PARAGRAPH_BREAK, False)
        text.insertString(cur, line, False)
    cur.collapseToEnd()
    vc.gotoRange(cur, False)


# ---- Live fields ------------------------------------------------------------------------------

class MainThreadCall(unohelper.Base, XCallback):
    def __init__(self, fn):
        self.fn = fn

    def notify(self, data):
        try:
            self.fn()
        except Exception as e:
            log("Feld nicht aktualisiert: %s" % e)


class DocumentLinks(unohelper.Base, XDocumentEventListener):
    """The live fields of one document: a hot link per field master named like an item."""

    def __init__(self, ctx, model):
        self.ctx = ctx
        self.model = model
        self.live = None
        self.lock = threading.Lock()
        self.pending = {}
        self.scheduled = False
        # Document events (OnUnload) and disposing end the links with the document.
        model.addDocumentEventListener(self)

    def linked_items(self):
        masters = self.model.getTextFieldMasters()
        return [i for i in link.ITEM_NAMES if masters.hasByName(MASTER_PREFIX + i)]

    def ensure(self, items):
        if self.live is None:
            self.live = link.LiveLink(items, self.value_arrived)
            self.live.start()
        else:
            for i in items:
                self.live.add(i)

    def value_arrived(self, item, text):
        # From the link thread: the document is changed in the office's own thread.
        with self.lock:
            self.pending[item] = text
            if self.scheduled:
                return
            self.scheduled = True
        try:
            cb = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.AsyncCallback", self.ctx)
            cb.addCallback(MainThreadCall(self.apply), None)
        except Exception:
            self.apply()

    def apply(self):
        with self.lock:
            values, self.pending, self.scheduled = self.pending, {}, False
        set_field_values(self.model, values)

    def stop(self):
        live, self.live = self.live, None
        if live:
            live.stop()
        LINKS.pop(doc_key(self.model), None)

    def documentEventOccured(self, event):
        if event.EventName in ("OnUnload", "OnPrepareUnload"):
            self.stop()

    def disposing(self, source):
        self.stop()


LINKS = {}


def doc_key(model):
    try:
        return model.RuntimeUID
    except Exception:
        return id(model)


def field_text(item, text):
    # The block's soft line breaks become line breaks inside the field; no break at the end.
    if item == "an1":
        return text.replace("\v", "\n").rstrip("\n")
    return text


def set_field_values(model, values):
    masters = model.getTextFieldMasters()
    changed = False
    for item, raw in values.items():
        text = field_text(item, raw)
        name = MASTER_PREFIX + item
        if masters.hasByName(name):
            m = masters.getByName(name)
            if m.Content != text:
                m.Content = text
                changed = True
    if changed:
        model.getTextFields().refresh()


def field_master(model, item, value):
    masters = model.getTextFieldMasters()
    name = MASTER_PREFIX + item
    if masters.hasByName(name):
        m = masters.getByName(name)
    else:
        m = model.createInstance("com.sun.star.text.fieldmaster.User")
        m.Name = item
    # Text, never a formula: a telephone number stays as typed.
    m.IsExpression = False
    m.Content = value
    return m


def links_for(ctx, model):
    key = doc_key(model)
    dl = LINKS.get(key)
    if dl is None:
        dl = DocumentLinks(ctx, model)
        LINKS[key] = dl
    return dl


def link_document(ctx, model):
    """Starts the hot links of a document that has fields named like the items."""
    if not is_text_document(model):
        return False
    try:
        items = [i for i in link.ITEM_NAMES if model.getTextFieldMasters().hasByName(MASTER_PREFIX + i)]
    except Exception:
        return False
    if not items:
        return False
    links_for(ctx, model).ensure(items)
    return True


# ---- Mail-merge source --------------------------------------------------------------------------

def config_home():
    return os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")


def pointer_folder():
    """The folder of the last writer export, as the address manager recorded it."""
    p = os.path.join(config_home(), "Vardeno", "serienbrief.ini")
    cp = configparser.ConfigParser(interpolation=None, strict=False)
    try:
        with open(p, encoding="utf-8") as f:
            cp.read_file(f)
        folder = cp.get("Serienbrief", "Ordner", fallback="").strip()
    except (OSError, configparser.Error, UnicodeDecodeError):
        return ""
    return folder


def registered_folder(ctx):
    dbc = ctx.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", ctx)
    try:
        if dbc.hasRegisteredDatabase(SOURCE_NAME):
            url = dbc.getDatabaseLocation(SOURCE_NAME)
            if url.startswith("file:"):
                return os.path.dirname(uno.fileUrlToSystemPath(url))
    except Exception:
        pass
    return ""


def register_source(ctx, folder):
    """Registers (or moves) the source "Vardeno Adressen" to the document in folder."""
    odb = os.path.join(folder, ODB_NAME)
    if not os.path.isfile(odb):
        return False
    url = uno.systemPathToFileUrl(os.path.abspath(odb))
    dbc = ctx.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", ctx)
    if dbc.hasRegisteredDatabase(SOURCE_NAME):
        if dbc.getDatabaseLocation(SOURCE_NAME) != url:
            dbc.changeDatabaseLocation(SOURCE_NAME, url)
    else:
        dbc.registerDatabaseLocation(SOURCE_NAME, url)
    return True


def find_vdadm():
    # VARDENO_VDADM names a build's program (tests, a second installation); else the PATH.
    for cand in (os.environ.get("VARDENO_VDADM", ""), shutil.which("vdadm") or "", "/usr/bin/vdadm"):
        if cand and os.path.isfile(cand) and os.access(cand, os.X_OK):
            return cand
    return ""


def refresh_source(ctx):
    """Exports the recorded selection again and registers the source. Returns a German
    message and whether it is an error."""
    folder = registered_folder(ctx) or pointer_folder()
    if not folder or not os.path.isfile(os.path.join(folder, "Auswahl.ini")):
        folder = pointer_folder()
    if not folder or not os.path.isfile(os.path.join(folder, "Auswahl.ini")):
        return NO_SOURCE, True
    vdadm = find_vdadm()
    if not vdadm:
        return NO_VDADM, True
    # An argument list, no shell: the folder is one argument whatever it contains.
    try:
        r = subprocess.run([vdadm, "export", "--aktualisieren", folder], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, shell=False)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "Der Export konnte nicht ausgeführt werden: %s" % e, True
    if r.returncode != 0:
        err = r.stderr.decode("utf-8", "replace").strip()
        if err.startswith("vdadm export: "):
            err = err[len("vdadm export: "):]
        return "Die Serienbrief-Daten konnten nicht aktualisiert werden:\n" + err, True
    register_source(ctx, folder)
    # The summary lines without the column blanks (the message is in a proportional font).
    summary = [" ".join(line.split()) for line in r.stdout.decode("utf-8", "replace").strip().split("\n")[1:]]
    return ("Die Datenquelle „%s“ ist aktualisiert.\n\n%s" % (SOURCE_NAME, "\n".join(summary))), False


# ---- Commands -------------------------------------------------------------------------------------

class Commands:
    def __init__(self, ctx, frame):
        self.ctx = ctx
        self.frame = frame

    def model(self):
        ctrl = self.frame.getController() if self.frame else None
        return ctrl.getModel() if ctrl else None

    def run(self, command, args):
        model = self.model()
        try:
            if command == "Aktualisieren":
                msg, err = refresh_source(self.ctx)
                show_message(self.ctx, self.frame, msg, err)
                return
            if not is_text_document(model):
                return
            if command in ("Adresse", "AdresseOhneAnrede"):
                self.insert_address(model, command == "Adresse")
            elif command == "Anrede":
                self.insert_salutation(model)
            elif command == "Feld":
                self.insert_field(model, args.get("item", ""))
            elif command == "Felder":
                self.insert_fields(model)
        except link.LinkError as e:
            show_message(self.ctx, self.frame, str(e))

    def current(self, items):
        values = link.request_values(items)
        if values.get(items[0], "") == "":
            raise link.LinkError(link.NO_ADDRESS)
        if values[items[0]].startswith("Keine Adressen vorhanden"):
            raise link.LinkError(values[items[0]])
        return values

    def insert_address(self, model, with_salutation):
        t0 = time.perf_counter()
        values = self.current(["an2"])
        insert_lines(model, block_lines(values["an2"], with_salutation))
        log("Adresse eingefügt (%.1f ms)" % ((time.perf_counter() - t0) * 1000))

    def insert_salutation(self, model):
        values = self.current(["briefanrede"])
        insert_lines(model, [values["briefanrede"] + ","])

    def insert_field(self, model, item):
        if item not in link.ITEM_NAMES:
            return
        values = link.request_values([item])
        m = field_master(model, item, field_text(item, values[item]))
        field = model.createInstance("com.sun.star.text.textfield.User")
        field.attachTextFieldMaster(m)
        vc = model.getCurrentController().getViewCursor()
        text = vc.getText()
        cur = text.createTextCursorByRange(vc)
        cur.setString("")
        text.insertTextContent(cur, field, False)
        cur.collapseToEnd()
        vc.gotoRange(cur, False)
        links_for(self.ctx, model).ensure([item])

    def insert_fields(self, model):
        """A small letter head of live fields: the address block, a blank line, the salutation."""
        values = link.request_values(["an1", "briefanrede"])
        vc = model.getCurrentController().getViewCursor()
        text = vc.getText()
        cur = text.createTextCursorByRange(vc)
        cur.setString("")
        for i, item in enumerate(["an1", "briefanrede"]):
            if i:
                text.insertControlCharacter(cur, PARAGRAPH_BREAK, False)
                text.insertControlCharacter(cur, PARAGRAPH_BREAK, False)
            m = field_master(model, item, field_text(item, values[item]))
            f = model.createInstance("com.sun.star.text.textfield.User")
            f.attachTextFieldMaster(m)
            text.insertTextContent(cur, f, False)
        text.insertString(cur, ",", False)
        cur.collapseToEnd()
        vc.gotoRange(cur, False)
        links_for(self.ctx, model).ensure(["an1", "briefanrede"])



def parse_url(url):
    rest = url.Complete[len(PROTOCOL):]
    command, _, query = rest.partition("?")
    args = {}
    for part in query.split("&") if query else []:
        k, _, v = part.partition("=")
        args[k] = v
    return command, args


class Dispatcher(unohelper.Base, XDispatchProvider, XDispatch, XInitialization, XServiceInfo):
    COMMANDS = ("Adresse", "AdresseOhneAnrede", "Anrede", "Feld", "Felder", "Aktualisieren")

    def __init__(self, ctx, *args):
        self.ctx = ctx
        self.frame = None

    def initialize(self, args):
        if args:
            self.frame = args[0]

    def queryDispatch(self, url, target, flags):
        if url.Protocol == PROTOCOL and parse_url(url)[0] in self.COMMANDS:
            return self
        return None

    def queryDispatches(self, requests):
        return tuple(self.queryDispatch(r.FeatureURL, r.FrameName, r.SearchFlags) for r in requests)

    def dispatch(self, url, args):
        command, query = parse_url(url)
        try:
            Commands(self.ctx, self.frame).run(command, query)
        except Exception as e:
            log("Fehler bei %s: %s" % (command, e))

    def addStatusListener(self, listener, url):
        pass

    def removeStatusListener(self, listener, url):
        pass

    def getImplementationName(self):
        return HANDLER_IMPL

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return ("com.sun.star.frame.ProtocolHandler",)


class Job(unohelper.Base, XJob, XServiceInfo):
    """At the office's start: registers the last export's source. When a document opens: its
    live fields follow the address manager again."""

    def __init__(self, ctx, *args):
        self.ctx = ctx

    def execute(self, args):
        env = {}
        for a in args:
            if a.Name == "Environment":
                env = {p.Name: p.Value for p in a.Value}
        event = env.get("EventName", "")
        try:
            if event == "OnStartApp":
                folder = pointer_folder()
                if folder and registered_folder(self.ctx) != folder:
                    register_source(self.ctx, folder)
            else:
                model = env.get("Model")
                link_document(self.ctx, model)
        except link.LinkError:
            pass  # the address manager is not running: the fields keep their last values
        except Exception as e:
            log("Fehler bei %s: %s" % (event, e))
        return ()

    def getImplementationName(self):
        return JOB_IMPL

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return ("com.sun.star.task.Job",)


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(Dispatcher, HANDLER_IMPL, ("com.sun.star.frame.ProtocolHandler",))
g_ImplementationHelper.addImplementation(Job, JOB_IMPL, ("com.sun.star.task.Job",))
