#!/usr/bin/env python3
"""rlk_operator in a temporary post folder without scales: the first start sets the
administrator's password and leaves the shift on a break; a fixture fills the shift with
weighed vehicles; the second start continues the shift and runs each command, whose output is
read back: the shift's report printed to PDF (pdftotext), the CSV export (csv module), the
outside export into an SQLite database through ODBC, a stall of the window thread, an unknown
command, and quit."""
import argparse
import csv
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PASSWORD = "robot-Pw-1"


def make_post(post_dir, folder):
    """A post folder of its own without scales or cameras: the operator's program with the library
    it is linked to, the initial journal and the settings."""
    for name in ("rlk_operator", "libprocbus.so", "database.init.db3", "variables.txt"):
        shutil.copy2(os.path.join(post_dir, name), folder)
    shutil.copytree(os.path.join(post_dir, "Config"), os.path.join(folder, "Config"))


class Operator:
    """rlk_operator running in a post folder, fed one command at a time."""

    def __init__(self, folder, env, break_on_quit=False):
        self.commands = os.path.join(folder, "commands.txt")
        open(self.commands, "w").close()
        if os.path.exists(self.commands + ".done"):
            os.remove(self.commands + ".done")
        args = [os.path.join(folder, "rlk_operator"), "--user", "Admin", "--password", PASSWORD,
                "--commands", self.commands]
        if break_on_quit:
            args.append("--break-on-quit")
        self.log = open(os.path.join(folder, "operator.stderr"), "ab")
        self.process = subprocess.Popen(args, cwd=folder, env=env, stdout=self.log, stderr=self.log)

    def done_lines(self):
        try:
            with open(self.commands + ".done", encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def run(self, command, timeout=90):
        """Appends the command and waits for its result line."""
        before = len(self.done_lines())
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(command + "\n")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.done_lines()
            if len(lines) > before:
                return lines[before]
            if self.process.poll() is not None and command != "quit":
                raise AssertionError("rlk_operator ended (%s) during %r" % (self.process.returncode, command))
            time.sleep(0.1)
        raise AssertionError("no result for %r in %d s; the windows it met:\n%s" % (
            command, timeout, dialogs(os.path.dirname(self.commands))))

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.log.close()


def dialogs(folder):
    try:
        with open(os.path.join(folder, "commands.txt.dialogs"), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def write_udl(path, connection):
    text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + connection + "\r\n"
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))


class OperatorCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="rlk_operator_test-")
        cls.folder = cls.tmp.name
        runtime = os.path.join(cls.folder, "runtime")
        os.mkdir(runtime, 0o700)
        cls.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=cls.folder, QT_QPA_PLATFORM="offscreen",
                       LC_ALL="C.UTF-8")
        make_post(ARGS.post, cls.folder)
        # The first start: a new password, a new shift left on a break.
        first = Operator(cls.folder, cls.env, break_on_quit=True)
        try:
            cls.first_quit = first.run("quit", timeout=120)
        finally:
            cls.first_code = first.wait()
        cls.first_dialogs = dialogs(cls.folder)
        os.remove(os.path.join(cls.folder, "commands.txt.dialogs"))
        journal = os.path.join(cls.folder, "database.db3")
        made = subprocess.run([ARGS.fixture, journal, "1", "5"], capture_output=True, text=True, check=True)
        cls.vehicles = [line.split(";") for line in made.stdout.splitlines()]
        # The outside database the post's settings name.
        cls.outside = os.path.join(cls.folder, "outside.db3")
        with sqlite3.connect(cls.outside) as db:
            db.execute("CREATE TABLE export_rows (plate TEXT, axles INTEGER, weight REAL)")
        write_udl(os.path.join(cls.folder, "Config", "AdoExport.udl"), "Driver=SQLite3;Database=" + cls.outside + ";")
        with open(os.path.join(cls.folder, "Config", "AdoExport.sql"), "wb") as f:
            f.write("INSERT INTO export_rows (plate, axles, weight) VALUES (:ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ, :ВЕСП)"
                    .encode("cp1251"))
        # The second start continues the shift and runs the commands.
        cls.pdf = os.path.join(cls.folder, "out", "shift report.pdf")
        cls.csv = os.path.join(cls.folder, "out", "shift.csv")
        os.mkdir(os.path.join(cls.folder, "out"))
        second = Operator(cls.folder, cls.env)
        cls.results = {}
        try:
            cls.took = {}
            for command in ("report-pdf " + cls.pdf, "export-csv " + cls.csv, "export-outside", "stall 300", "dance",
                            "quit"):
                started = time.monotonic()
                cls.results[command.split(" ")[0]] = second.run(command, timeout=120)
                cls.took[command.split(" ")[0]] = time.monotonic() - started
        finally:
            cls.second_code = second.wait()
        cls.second_dialogs = dialogs(cls.folder)

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("RLK_OPERATOR_TEST_KEEP"):
            print("kept " + cls.folder)
            return
        cls.tmp.cleanup()

    def journal(self, sql):
        with sqlite3.connect(os.path.join(self.folder, "database.db3")) as db:
            return db.execute(sql).fetchall()

    def test_first_start_sets_the_password_and_breaks_the_shift(self):
        self.assertEqual(self.first_quit, "ok quit")
        self.assertEqual(self.first_code, 0)
        self.assertIn("new password:", self.first_dialogs)
        self.assertIn("logout: ", self.first_dialogs)
        self.assertNotEqual(self.journal("SELECT hash FROM user WHERE name = 'Admin'")[0][0],
                            "5e19f0c4a7b62d93e0f18c5b4a27d6e3")

    def test_second_start_continues_the_shift(self):
        self.assertIn("Продолжить предыдущую смену?", self.second_dialogs)
        self.assertNotIn("new password:", self.second_dialogs)
        self.assertEqual(self.journal("SELECT count(*) FROM session"), [(1,)])
        self.assertEqual(self.journal("SELECT end_cause FROM session WHERE id = 1"), [(1,)])  # closed at quit

    def test_stall_holds_the_window_thread(self):
        self.assertEqual(self.results["stall"], "ok stall 300")
        self.assertGreaterEqual(self.took["stall"], 0.3)

    def test_report_of_the_shift_printed_to_pdf(self):
        self.assertEqual(self.results["report-pdf"], "ok report-pdf " + self.pdf)
        text = subprocess.run(["pdftotext", "-layout", self.pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        for plate, axles, weights, total in self.vehicles:
            self.assertIn(plate, text)
            tonnes = "%.3f" % (int(total) / 1000)
            self.assertTrue(tonnes in text or tonnes.replace(".", ",") in text, (tonnes, text))

    def test_csv_export_read_back(self):
        self.assertEqual(self.results["export-csv"], "ok export-csv " + self.csv)
        with open(self.csv, encoding="cp1251", newline="") as f:
            rows = [row[:-1] for row in csv.reader(f, delimiter=";")]  # each line ends in ';'
        header, numbers, records = rows[0], rows[1], rows[2:]
        self.assertEqual(numbers, [str(i + 1) for i in range(len(header))])
        self.assertIn("ТЯГАЧ_НОМЕР", header)
        self.assertIn("ДИНАМИКА_ВЕС1", header)
        by_plate = {r[header.index("ТЯГАЧ_НОМЕР")]: dict(zip(header, r)) for r in records}
        self.assertEqual(sorted(by_plate), sorted(v[0] for v in self.vehicles))
        for plate, axles, weights, total in self.vehicles:
            row = by_plate[plate]
            self.assertEqual(row["КОЛИЧЕСТВО_ОСЕЙ"], axles)
            first = int(weights.split(",")[0])
            shown = float(row["ДИНАМИКА_ВЕС1"].replace(",", "."))
            self.assertIn(shown, (first, first / 1000), row)

    def test_outside_export_read_back(self):
        self.assertEqual(self.results["export-outside"], "ok export-outside")
        with sqlite3.connect(self.outside) as db:
            rows = db.execute("SELECT plate, axles, weight FROM export_rows ORDER BY plate").fetchall()
        self.assertEqual([(r[0], r[1]) for r in rows], sorted((v[0], int(v[1])) for v in self.vehicles))
        for (plate, axles, weight), v in zip(rows, sorted(self.vehicles)):
            self.assertAlmostEqual(weight, int(v[3]) / 1000, places=3)

    def test_unknown_command_and_quit(self):
        self.assertEqual(self.results["dance"], "error dance: unknown command")
        self.assertEqual(self.results["quit"], "ok quit")
        self.assertEqual(self.second_code, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--post", required=True)
    parser.add_argument("--fixture", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
