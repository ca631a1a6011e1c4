#!/usr/bin/python3
# The word-processor extension against the running address manager and the mail-merge source,
# in the office suite headless: writer_test.py VDADM VDADR32 OXT.
import csv
import os
import re
import subprocess
import sys
import unittest

import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import uno  # noqa: E402
    from office import Bench, wait_for  # noqa: E402
except ImportError as e:
    print("übersprungen: %s (python3-uno, python3-gi fehlen)" % e)
    sys.exit(77)
if not shutil.which("soffice") or not shutil.which("unopkg"):
    print("übersprungen: LibreOffice fehlt (libreoffice-writer, libreoffice-base)")
    sys.exit(77)

ARGS = sys.argv[1:4]
CMD_ADDRESS_WINDOW = 709  # opens an address window on the next address: the current one changes


def block(value, with_salutation=True):
    lines = value.split("\r\n")
    while lines and lines[-1] == "":
        lines.pop()
    return lines if with_salutation else lines[1:]


class WriterExtension(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = Bench(*ARGS)
        r = cls.b.unopkg("add", "--shared", "--suppress-license", ARGS[2])
        assert r.returncode == 0, r.stdout.decode()
        cls.b.start_app()
        cls.b.start_office()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def test_1_address_salutation_and_block_without_salutation_line(self):
        b = self.b
        an2 = b.link_get("an2")
        self.assertGreater(len(block(an2)), 3)
        doc = b.new_document()
        try:
            b.dispatch(doc, "vnd.vardeno.writer:Adresse")
            self.assertEqual(doc.getText().getString().split("\n"), block(an2))
            # The next insertion goes where the cursor was left: after the block.
            b.dispatch(doc, "vnd.vardeno.writer:Anrede")
            lines = doc.getText().getString().split("\n")
            self.assertEqual(lines[-1], block(an2)[-1] + b.link_get("briefanrede") + ",")
            self.assertTrue(lines[-1].endswith(","))

            doc2 = b.new_document()
            b.dispatch(doc2, "vnd.vardeno.writer:AdresseOhneAnrede")
            self.assertEqual(doc2.getText().getString().split("\n"), block(an2, False))
            doc2.close(True)
        finally:
            doc.close(True)

    def test_2_linked_fields_follow_the_address_manager(self):
        b = self.b
        items = ["fname", "pname", "tel", "ort", "an1", "briefanrede"]
        doc = b.new_document()
        try:
            for item in items:
                b.dispatch(doc, "vnd.vardeno.writer:Feld?item=" + item)
            before = {i: b.link_get(i) for i in items}
            for item in items:
                want = before[item].replace("\v", "\n").rstrip("\n")
                self.assertEqual(b.field_value(doc, item), want, item)
            self.assertEqual(doc.getTextFields().createEnumeration().hasMoreElements(), True)

            # Step until another address (with a contact person, so pname changes too) is current.
            for _ in range(8):
                b.run_command(CMD_ADDRESS_WINDOW)
                after = wait_for(lambda: (lambda v: v if v["fname"] != before["fname"] or
                                          v["pname"] != before["pname"] else None)(
                    {i: b.link_get(i) for i in ("fname", "pname")}), timeout=5, what="Adresswechsel")
                if after["pname"] and after["fname"] != before["fname"]:
                    break
                before = {i: b.link_get(i) for i in items}
            now = {i: b.link_get(i) for i in items}
            self.assertNotEqual(now["fname"], before["fname"])
            for item in items:
                want = now[item].replace("\v", "\n").rstrip("\n")
                wait_for(lambda: b.field_value(doc, item) == want, timeout=10, what="Feld " + item)
            # The fields show the values in the text too.
            self.assertIn(now["fname"], doc.getText().getString())
        finally:
            doc.close(True)

    def _step(self):
        """Steps the address manager until the firm changes; the new values of the items."""
        b = self.b
        before = b.link_get("fname")
        for _ in range(8):
            b.run_command(CMD_ADDRESS_WINDOW)
            try:
                return wait_for(lambda: b.link_get("fname") != before, timeout=3, what="Adresswechsel")
            except TimeoutError:
                continue
        self.fail("Die Adresse wechselte nicht")

    def test_2b_a_reopened_letter_follows_again(self):
        b = self.b
        items = ["fname", "ort"]
        doc = b.new_document()
        for item in items:
            b.dispatch(doc, "vnd.vardeno.writer:Feld?item=" + item)
        letter = os.path.join(b.tmp, "brief-felder.odt")
        doc.storeToURL(uno.systemPathToFileUrl(letter), ())
        doc.close(True)
        self._step()
        doc = b.desktop.loadComponentFromURL(uno.systemPathToFileUrl(letter), "_blank", 0, ())
        try:
            for _ in range(2):
                now = {i: b.link_get(i) for i in items}
                for item in items:
                    wait_for(lambda: b.field_value(doc, item) == now[item], timeout=10, what="Feld " + item)
                self._step()
        finally:
            doc.close(True)

    def _export(self, out, *selection):
        r = subprocess.run([self.b.vdadm, "export", self.b.data, "--format", "writer", "--out", out,
                            "--ueberschreiben", *selection], env=self.b.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r.stdout.decode()

    def _rows(self, folder):
        with open(os.path.join(folder, "Adressen.csv"), encoding="utf-8", newline="") as f:
            return list(csv.DictReader(f, delimiter=";"))

    def _query(self, url, sql):
        dbc = self.b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", self.b.ctx)
        source = dbc.getByName(url)
        con = source.getConnection("", "")
        try:
            rs = con.createStatement().executeQuery(sql)
            out = []
            while rs.next():
                out.append(tuple(rs.getString(i + 1) for i in range(rs.getMetaData().getColumnCount())))
            return out
        finally:
            con.close()

    def test_3_exported_source_opens_with_rows_and_umlauts(self):
        b = self.b
        out = os.path.join(b.tmp, "serienbrief")
        summary = self._export(out)
        rows = self._rows(out)
        written = int(summary.split("Adressen:")[1].split()[0])
        self.assertEqual(len(rows), written)
        url = uno.systemPathToFileUrl(os.path.join(out, "Vardeno Adressen.odb"))
        self.assertEqual(self._query(url, 'SELECT COUNT(*) FROM "Adressen"'), [(str(written),)])
        umlaut = next(r for r in rows if any(c in r["Firma"] + r["Straße"] + r["Ort"] for c in "äöüÄÖÜß"))
        got = self._query(url, 'SELECT "Firma", "Straße", "PLZ", "Ort", "Briefanrede" FROM "Adressen" '
                               "WHERE \"Adressnr\" = '%s'" % umlaut["Adressnr"])
        self.assertIn((umlaut["Firma"], umlaut["Straße"], umlaut["PLZ"], umlaut["Ort"], umlaut["Briefanrede"]), got)
        # Postcodes stay text: a leading zero is kept.
        zero = [r for r in rows if r["PLZ"].startswith("0")]
        if zero:
            got = self._query(url, "SELECT \"PLZ\" FROM \"Adressen\" WHERE \"Adressnr\" = '%s'" % zero[0]["Adressnr"])
            self.assertEqual(got[0][0], zero[0]["PLZ"])

    def test_4_refresh_exports_again_and_registers(self):
        b = self.b
        out = os.path.join(b.tmp, "serienbrief")
        self._export(out)
        dbc = b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", b.ctx)
        self.assertFalse(dbc.hasRegisteredDatabase("Vardeno Adressen"))
        # Narrow the recorded selection: the refresh must take it from the folder.
        ini = os.path.join(out, "Auswahl.ini")
        with open(ini, encoding="utf-8") as f:
            text = f.read()
        with open(ini, "w", encoding="utf-8") as f:
            f.write(text.replace("PLZ=\n", "PLZ=0 1\n"))
        doc = b.new_document()
        try:
            b.dispatch(doc, "vnd.vardeno.writer:Aktualisieren")
        finally:
            doc.close(True)
        self.assertTrue(dbc.hasRegisteredDatabase("Vardeno Adressen"), b.office_messages())
        self.assertEqual(uno.fileUrlToSystemPath(dbc.getDatabaseLocation("Vardeno Adressen")),
                         os.path.join(out, "Vardeno Adressen.odb"))
        rows = self._rows(out)
        self.assertTrue(rows)
        self.assertTrue(all(r["PLZ"][:1] in ("0", "1") for r in rows))
        self.assertEqual(self._query("Vardeno Adressen", 'SELECT COUNT(*) FROM "Adressen"'), [(str(len(rows)),)])

    def test_5_mail_merge_prints_one_letter_per_address(self):
        b = self.b
        out = os.path.join(b.tmp, "serienbrief")
        self._export(out)
        prefix = self._rows(out)[0]["PLZ"][:2]
        self._export(out, "--plz", prefix)
        rows = self._rows(out)
        self.assertGreater(len(rows), 1)
        doc = b.new_document()
        for n, col in enumerate(["Anschrift 1", "Anschrift 2", "Anschrift 3", "Anschrift 4", "Anschrift 5",
                                 "Anschrift 6", None, "Briefanrede"]):
            text = doc.getText()
            if n:
                text.insertControlCharacter(text.getEnd(), 0, False)
            if col is None:
                continue
            m = doc.createInstance("com.sun.star.text.fieldmaster.Database")
            m.DataBaseName = "Vardeno Adressen"
            m.DataTableName = "Adressen"
            m.DataColumnName = col
            f = doc.createInstance("com.sun.star.text.textfield.Database")
            f.attachTextFieldMaster(m)
            text.insertTextContent(text.getEnd(), f, False)
        template = os.path.join(b.tmp, "brief.odt")
        doc.storeToURL(uno.systemPathToFileUrl(template), ())
        doc.close(True)
        # The source must be registered under its name (the refresh did it; do it again here
        # so that this test stands alone).
        dbc = b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", b.ctx)
        url = uno.systemPathToFileUrl(os.path.join(out, "Vardeno Adressen.odb"))
        if not dbc.hasRegisteredDatabase("Vardeno Adressen"):
            dbc.registerDatabaseLocation("Vardeno Adressen", url)
        mm = b.smgr.createInstanceWithContext("com.sun.star.text.MailMerge", b.ctx)
        mm.DataSourceName = "Vardeno Adressen"
        mm.CommandType = 0
        mm.Command = "Adressen"
        mm.DocumentURL = uno.systemPathToFileUrl(template)
        mm.OutputType = 2  # file
        mm.OutputURL = uno.systemPathToFileUrl(b.tmp)
        mm.SaveAsSingleFile = True
        mm.SaveFilter = "writer_pdf_Export"
        mm.FileNamePrefix = "briefe"
        mm.execute(())
        pdf = next(os.path.join(b.tmp, f) for f in os.listdir(b.tmp) if f.startswith("briefe") and f.endswith(".pdf"))
        pages = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertEqual(int(re.search(r"^Pages:\s+(\d+)", pages, re.M).group(1)), len(rows))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], stdout=subprocess.PIPE, check=True).stdout.decode()
        letters = text.split("\f")
        for row, letter in zip(rows, letters):
            self.assertIn(row["Anschrift 2"], letter)
            self.assertIn(row["Briefanrede"], letter)
        self.assertTrue(any(c in text for c in "äöüß"))

    def test_6_message_when_the_address_manager_is_not_running(self):
        b = self.b
        b.stop_app()
        doc = b.new_document()
        try:
            b.dispatch(doc, "vnd.vardeno.writer:Adresse")
            self.assertEqual(doc.getText().getString(), "")
        finally:
            doc.close(True)
        wait_for(lambda: "Die Vardeno Adressverwaltung läuft nicht." in b.office_messages(), timeout=5,
                 what="Meldung")

    def test_6b_the_office_registers_the_last_export_at_its_start(self):
        b = self.b
        dbc = b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", b.ctx)
        if dbc.hasRegisteredDatabase("Vardeno Adressen"):
            dbc.revokeDatabaseLocation("Vardeno Adressen")
        self.assertFalse(dbc.hasRegisteredDatabase("Vardeno Adressen"))
        b.stop_office()
        b.start_office()
        dbc = b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", b.ctx)
        wait_for(lambda: dbc.hasRegisteredDatabase("Vardeno Adressen"), timeout=10, what="Anmeldung beim Start")
        self.assertEqual(uno.fileUrlToSystemPath(dbc.getDatabaseLocation("Vardeno Adressen")),
                         os.path.join(b.tmp, "serienbrief", "Vardeno Adressen.odb"))

    def test_7_extension_is_removed_cleanly(self):
        b = self.b
        self.assertEqual(extension_active(b.ctx), (True, True))
        b.stop_office()
        self.assertIn("org.vardeno.writer", b.unopkg("list", "--shared").stdout.decode())
        r = b.unopkg("remove", "--shared", "org.vardeno.writer")
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        self.assertNotIn("org.vardeno.writer", b.unopkg("list", "--shared").stdout.decode())
        b.start_office()
        self.assertEqual(extension_active(b.ctx), (False, False))
        # Neither menus nor handlers stay behind in the profile's configuration.
        reg = os.path.join(uno.fileUrlToSystemPath(b.profile), "user", "registrymodifications.xcu")
        if os.path.exists(reg):
            with open(reg, encoding="utf-8") as f:
                self.assertNotIn("vnd.vardeno.writer", f.read())


def extension_active(ctx):
    """Whether the office knows the extension: its command handler and its menu."""
    smgr = ctx.ServiceManager
    handler = smgr.createInstanceWithContext("org.vardeno.writer.Dispatcher", ctx) is not None
    provider = smgr.createInstanceWithContext("com.sun.star.configuration.ConfigurationProvider", ctx)
    node = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
    node.Name, node.Value = "nodepath", "/org.openoffice.Office.Addons/AddonUI/OfficeMenuBar"
    menus = provider.createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess", (node,))
    return handler, menus.hasByName("org.vardeno.writer.menu")


class UserInstall(unittest.TestCase):
    """unopkg add for one user and its removal (as root: for the user nobody, as unopkg refuses a
    user installation for root)."""

    def test_user_install_and_removal(self):
        import pwd
        import tempfile
        tmp = tempfile.mkdtemp(prefix="vd-unopkg-")
        try:
            oxt = os.path.join(tmp, "vardeno.oxt")
            shutil.copy(ARGS[2], oxt)
            os.makedirs(os.path.join(tmp, "home"))
            prefix = []
            if os.getuid() == 0:
                nobody = pwd.getpwnam("nobody")
                for d, dirs, files in os.walk(tmp):
                    for x in [d] + [os.path.join(d, f) for f in files]:
                        os.chown(x, nobody.pw_uid, nobody.pw_gid)
                prefix = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
            profile = uno.systemPathToFileUrl(os.path.join(tmp, "profil"))
            env = dict(os.environ, HOME=os.path.join(tmp, "home"))

            def unopkg(*args):
                # In the user's own folder: the test's folder may be closed to that user.
                r = subprocess.run(prefix + ["unopkg", *args, "-env:UserInstallation=" + profile], env=env,
                                   cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                return r.returncode, r.stdout.decode()

            code, out = unopkg("add", "--suppress-license", oxt)
            self.assertEqual(code, 0, out)
            code, out = unopkg("list")
            self.assertIn("Identifier: org.vardeno.writer", out)
            self.assertIn("Version: 1.0", out)
            self.assertEqual(self.office_sees(prefix, env, profile), (True, True))
            code, out = unopkg("remove", "org.vardeno.writer")
            self.assertEqual(code, 0, out)
            code, out = unopkg("list")
            self.assertNotIn("org.vardeno.writer", out)
            self.assertEqual(self.office_sees(prefix, env, profile), (False, False))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def office_sees(self, prefix, env, profile):
        """Starts the office for that user (over a local socket: a pipe belongs to one user)."""
        import socket
        import time
        with socket.socket() as sock:
            sock.bind(("127.0.0.1", 0))
            port = sock.getsockname()[1]
        office = subprocess.Popen(prefix + ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                                            "-env:UserInstallation=" + profile,
                                            "--accept=socket,host=127.0.0.1,port=%d;urp;" % port],
                                  env=env, cwd=env["HOME"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            ctx = None
            for _ in range(300):
                try:
                    ctx = resolver.resolve("uno:socket,host=127.0.0.1,port=%d;urp;StarOffice.ComponentContext" % port)
                    break
                except Exception:
                    time.sleep(0.1)
            self.assertIsNotNone(ctx)
            seen = extension_active(ctx)
            try:
                ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx).terminate()
            except Exception:
                pass
            office.wait(30)
            return seen
        finally:
            if office.poll() is None:
                office.kill()
                office.wait()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
