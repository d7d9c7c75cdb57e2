#!/usr/bin/env python3
"""The whole post end to end: the simulated post (tools/simpost) plays a script of 24 trucks to
post A, whose rlk is run by the scripted operator rlk_operator; post B receives A's packets.
Mid-run rlk is killed with SIGKILL and started again, then pelosrv, then FrameHost; later the
operator holds rlk's window thread for 3 s while a single axle crosses close behind a truck, the
whole rlk process is stopped for 3 s (SIGSTOP) while two trucks cross close together, and at the end
so is the scales server pelosrv while the last two do.
Afterwards everything is checked from outside: the journal through the sqlite3 tool against what
pelosim rolled (crossing/crossed.txt), every record's front photo by the plate the post's reader
finds in it (tools/plate_read: the scene camera draws each truck's plate), the event log and its row hashes, the traffic light's states
(the adapter stand-in's record), the voice messages opened (inotify on Speech/), post B's journal,
the shift's report printed to PDF (pdftotext), the CSV export (csv module) and the outside export
into a private PostgreSQL cluster (psql). Prints the latency from the last axle rolled to the
committed journal row and the CPU of each process per truck."""
import argparse
import csv
import ctypes
import ctypes.util
import hashlib
import json
import os
import pwd
import re
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pgcluster import PostgresCluster  # noqa: E402
import e2e_evidence  # noqa: E402
from e2e_evidence import read_crossed  # noqa: E402

ARGS = None
PASSWORD = "e2e-Operator-7"
TRAFFIC = os.path.join(HERE, "e2e_traffic.txt")
CONNECT_SCALES = "Подключить весы"
PLATFORM_MM = 600
VEHICLE_DISTANCE_MM = 10000   # post A's [param] VehicleDistance
# The pile-up during which the window thread is held: the truck, and the single axle close behind it.
STALL_PILE_UP = ("К019ВЕ56", "Х120СТ97")
STALL_MS = 3000
# The pile-up during which the whole rlk process is stopped (SIGSTOP, SIGCONT PAUSE_MS later).
PAUSE_PILE_UP = ("Е423ТО64", "В524ХА13")
PAUSE_MS = 3000
# The pile-up during which the scales server is stopped (SIGSTOP, SIGCONT PAUSE_MS later).
SCALES_PAUSE_PILE_UP = ("Т625КР36", "Н726ВЕ52")

# Journal kinds (journal.type).
NORM, OVERLOAD = 2, 3


def say(text):
    print(text, flush=True)


def sqlite(db, sql):
    """Rows of a query through the sqlite3 tool, as lists of texts (fields separated by TAB)."""
    done = subprocess.run(["sqlite3", "-readonly", "-batch", "-noheader", "-separator", "\t", "-cmd",
                           ".timeout 5000", db, sql], capture_output=True)
    if done.returncode != 0:
        raise AssertionError("sqlite3 %s: %s" % (sql, done.stderr.decode("utf-8", "replace")))
    text = done.stdout.decode("cp1251")
    return [line.split("\t") for line in text.splitlines()]


def journal_ms(time_stamp):
    """Wall-clock ms of a journal time stamp ("YYYY-MM-DD HH:NN:SS", local time, whole seconds)."""
    return time.mktime(time.strptime(time_stamp, "%Y-%m-%d %H:%M:%S")) * 1000


def read_traffic(path):
    """plate -> (type, loads, overloaded) from the truck script (its comments mark the overloaded)."""
    trucks = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            body, _, comment = line.partition("#")
            fields = body.split()
            if len(fields) < 3 or not fields[2].isdigit():
                continue
            loads = [int(x) for x in fields[2:] if x.isdigit()]
            trucks[fields[0]] = (fields[1], loads, "overloaded" in comment)
    return trucks


class SpeechWatch:
    """The voice files post A opens, seen through inotify: (wall ms, file name) in order."""
    IN_OPEN = 0x20

    def __init__(self, folder):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)
        self.opened = []

    def poll(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            now = time.time() * 1000
            offset = 0
            while offset < len(data):
                wd, mask, cookie, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                if name.endswith(".wav"):
                    self.opened.append((now, name))

    def close(self):
        os.close(self.fd)


class Observer(threading.Thread):
    """Polls during the run: when each truck leaves the scales (crossing.txt), when each journal row
    of post A appears, the voice files opened, and the CPU time of every process of the post."""

    def __init__(self, post, speech):
        super().__init__(daemon=True)
        self.post = post
        self.speech = speech
        self.leave_ms = {}        # truck number -> when its last axle left the platform
        self.row_seen_ms = {}     # journal id -> when the committed row was first seen
        self.cpu_ticks = {}       # (name, pid) -> utime + stime ticks last read
        self.running = True
        self.journal = os.path.join(post.folder_a, "database.db3")

    def run(self):
        import sqlite3
        last_id = 0
        while self.running:
            crossing = self.post.crossing()
            if crossing:
                self.leave_ms[int(crossing["number"])] = int(crossing["leave_ms"])
            try:
                with sqlite3.connect("file:%s?mode=ro" % self.journal, uri=True, timeout=0.2) as db:
                    for (row_id,) in db.execute("SELECT id FROM journal WHERE id > ?", (last_id,)):
                        self.row_seen_ms.setdefault(row_id, time.time() * 1000)
                        last_id = max(last_id, row_id)
            except sqlite3.Error:
                pass
            self.speech.poll()
            self.sample_cpu()
            time.sleep(0.05)

    def sample_cpu(self):
        for name, pid in self.post.pids().items():
            if pid is None:
                continue
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                self.cpu_ticks[(name, pid)] = int(fields[11]) + int(fields[12])
            except (OSError, IndexError, ValueError):
                pass

    def stop(self):
        self.running = False
        self.join(10)
        self.speech.poll()


class WholePost(unittest.TestCase):
    """One run of the simulated post; each test checks one thing of it."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(ARGS.source, "tools", "simpost"))
        import simpost
        cls.simpost = simpost
        cls.events = []             # (wall ms, what) of the run's interventions
        cls.outages = []            # (from ms, to ms) when post A could not weigh
        cls.tmp = tempfile.mkdtemp(prefix="rlk-e2e-")
        # the driver's logs that stood in /tmp before any program of the run (another process
        # that once had a pid of ours made one): not the run's, never removed
        cls.driver_logs_before = set(n for n in os.listdir("/tmp") if n.startswith("psqlodbc_"))
        cls.pg = PostgresCluster()
        cls.pg.psql("CREATE TABLE export_rows (plate text, axles integer, weight double precision, "
                    "violation text)", user="postgres")
        cls.pg.psql("ALTER TABLE export_rows OWNER TO exporter")
        os.environ["PGPASSFILE"] = cls.pg.password_file
        os.environ["ODBCSYSINI"] = cls.pg.quiet_driver_folder()
        cls.commands = os.path.join(cls.tmp, "commands.txt")
        open(cls.commands, "w").close()
        class TracedPost(simpost.SimulatedPost):
            """Post A's rlk.log has its trace lines: every photo's frames and plate, for a failure's evidence."""

            def _configure_a(self, kept=False):
                super()._configure_a(kept)
                simpost.update_ini(os.path.join(self.folder_a, "rlk.ini"), {"Debug": {"LogLevel": 0}})

        cls.post = TracedPost(ARGS.build, os.path.join(cls.tmp, "post"), TRAFFIC,
                                         operator=["--user", "Admin", "--password", PASSWORD, "--commands",
                                                   cls.commands, "--break-on-quit"],
                                         second_post=True, say=say)
        started = time.monotonic()
        try:
            cls.run_post()
        except BaseException:
            cls.post.stop()
            cls.pg.stop()
            raise
        cls.run_seconds = time.monotonic() - started
        say("e2e: the run took %.0f s" % cls.run_seconds)

    @classmethod
    def tearDownClass(cls):
        # the work folder goes once every test has passed (e2e_evidence.main), else it is kept
        cls.post.stop()
        cls.pg.stop()

    # ---- the run ----

    @classmethod
    def command(cls, line, timeout=90):
        result = cls.simpost.operator_command(cls.commands, line, timeout)
        say("e2e: %s" % result)
        return result

    @classmethod
    def connect_scales(cls):
        """The operator connects the scales (a post already connected has the item disabled)."""
        result = cls.command("menu " + CONNECT_SCALES)
        if not result.startswith("ok ") and "disabled" not in result:
            raise AssertionError(result)

    @classmethod
    def wait_crossed(cls, count, timeout=120):
        deadline = time.monotonic() + timeout
        while len(read_crossed(cls.post.crossing_dir)) < count:
            if time.monotonic() > deadline:
                raise AssertionError("pelosim rolled fewer than %d trucks in %d s" % (count, timeout))
            time.sleep(0.1)

    @classmethod
    def mark(cls, what):
        cls.events.append((time.time() * 1000, what))
        say("e2e: " + what)

    @classmethod
    def run_post(cls):
        post = cls.post
        post.start()
        cls.configure_outside_export()
        cls.speech = SpeechWatch(os.path.join(post.folder_a, "Speech"))
        cls.observer = Observer(post, cls.speech)
        cls.observer.start()
        cls.connect_scales()
        # kill -9 of rlk mid-run, then the operator starts it again and goes on with the shift
        cls.wait_crossed(6)
        down = time.time() * 1000
        cls.mark("kill -9 rlk (pid %d)" % post.kill9("rlk"))
        post.restart("rlk")
        cls.connect_scales()
        cls.outages.append((down, time.time() * 1000))
        cls.mark("rlk started again")
        # kill -9 of the scales server: the operator restarts the program, which starts it again
        cls.wait_crossed(11)
        down = time.time() * 1000
        cls.mark("kill -9 pelosrv (pid %d)" % post.kill9("pelosrv"))
        cls.recover_scales_server()
        cls.outages.append((down, time.time() * 1000))
        # kill -9 of the capture server: the video window's procbus client starts it again
        cls.wait_crossed(15)
        cls.mark("kill -9 FrameHost (pid %d)" % post.kill9("FrameHost"))
        cls.frame_host_killed_ms = time.time() * 1000
        cls.recover_capture_server()
        cls.stall_during_pile_up()
        cls.pause_during_pile_up()
        cls.pause_scales_server_during_pile_up()
        if not post.wait_traffic_done(240):
            raise AssertionError("pelosim did not finish the traffic")
        cls.mark("traffic played")
        cls.wait_journal_settled()
        cls.observer.stop()
        cls.pdf = os.path.join(cls.tmp, "shift report.pdf")
        cls.csv = os.path.join(cls.tmp, "shift.csv")
        cls.results = {}
        for line in ("report-pdf " + cls.pdf, "export-csv " + cls.csv, "export-outside"):
            cls.results[line.split()[0]] = cls.command(line, timeout=120)
        cls.journal_a = os.path.join(post.folder_a, "database.db3")
        cls.journal_b = os.path.join(post.folder_b, "database.db3")
        cls.cpu = dict(cls.observer.cpu_ticks)

    @classmethod
    def recover_scales_server(cls):
        post = cls.post
        time.sleep(1)
        cls.command("quit")  # the shift goes on a break; the program ends
        deadline = time.monotonic() + 30
        while post.pids()["rlk"] is not None and time.monotonic() < deadline:
            time.sleep(0.1)
        post.restart("rlk")
        deadline = time.monotonic() + 30
        while post.pids()["pelosrv"] is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if post.pids()["pelosrv"] is None:
            raise AssertionError("rlk did not start pelosrv again")
        cls.connect_scales()
        cls.mark("rlk restarted with a new pelosrv (pid %d)" % post.pids()["pelosrv"])

    @classmethod
    def recover_capture_server(cls):
        post = cls.post
        deadline = time.monotonic() + 20
        while post.pids()["FrameHost"] is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if post.pids()["FrameHost"] is None:
            post.restart("FrameHost")
            cls.mark("FrameHost started again by hand (pid %d)" % post.pids()["FrameHost"])
        else:
            cls.mark("FrameHost started again by the post (pid %d)" % post.pids()["FrameHost"])
        cls.frame_host_back_ms = time.time() * 1000

    @classmethod
    def wait_for_pile_up(cls, pile_up, what, timeout):
        """The crossing of the pile-up's first truck once pelosim has begun to roll it (before the
        truck behind it has crossed)."""
        deadline = time.monotonic() + timeout
        while True:
            crossing = cls.post.crossing()
            if crossing and crossing.get("plate") == pile_up[0]:
                return crossing
            if any(t["plate"] == pile_up[1] for t in read_crossed(cls.post.crossing_dir)):
                raise AssertionError("the pile-up came before the %s could be set" % what)
            if time.monotonic() > deadline:
                raise AssertionError("pelosim did not roll %s" % pile_up[0])
            time.sleep(0.02)

    @classmethod
    def stall_during_pile_up(cls):
        """Holds rlk's window thread for STALL_MS from just after the truck's last axle left the
        platform: its wait for a further axle runs out and the single axle behind it comes while the
        thread is held."""
        crossing = cls.wait_for_pile_up(STALL_PILE_UP, "stall", 120)
        leave = int(crossing["leave_ms"])
        time.sleep(max(0.0, (leave + 150 - time.time() * 1000) / 1000))
        written = time.time() * 1000
        result = cls.command("stall %d" % STALL_MS)
        cls.stall = {"leave_ms": leave, "speed_kmh": float(crossing["speed_kmh"]), "written_ms": written,
                     "seen_ms": time.time() * 1000, "result": result}
        cls.mark("the window thread was held for %d ms after %s left the platform" % (STALL_MS, STALL_PILE_UP[0]))

    @classmethod
    def pause_during_pile_up(cls):
        """Stops the whole rlk process for PAUSE_MS from just after the first axle of the first truck of
        the pile-up came: its other axles, its wait and the truck behind it all come while rlk reads
        nothing, and are read at once when it goes on."""
        cls.pause = cls.stop_process_during_pile_up("rlk", PAUSE_PILE_UP, "pause")

    @classmethod
    def pause_scales_server_during_pile_up(cls):
        """Stops pelosrv for PAUSE_MS from just after the first axle of the first truck of the pile-up
        came: the truck's other axles and the truck behind it wait in the serial line, and are read one
        right after another when it goes on."""
        cls.scales_pause = cls.stop_process_during_pile_up("pelosrv", SCALES_PAUSE_PILE_UP,
                                                           "pause of the scales server")

    @classmethod
    def stop_process_during_pile_up(cls, name, pile_up, what):
        """Stops the post's process `name` for PAUSE_MS from 100 ms after the first truck of `pile_up`
        came; returns when it went on, with the truck's leave time and speed, and the pause's bounds."""
        crossing = cls.wait_for_pile_up(pile_up, what, 180)
        leave = int(crossing["leave_ms"])
        time.sleep(max(0.0, (int(crossing["arrive_ms"]) + 100 - time.time() * 1000) / 1000))
        pid = cls.post.pids()[name]
        begin = time.time() * 1000
        os.kill(pid, signal.SIGSTOP)
        try:
            time.sleep(PAUSE_MS / 1000)
        finally:
            os.kill(pid, signal.SIGCONT)
        pause = {"leave_ms": leave, "speed_kmh": float(crossing["speed_kmh"]), "begin_ms": begin,
                 "end_ms": time.time() * 1000}
        cls.mark("%s (pid %d) was stopped for %d ms while %s crossed" % (name, pid, PAUSE_MS, " and ".join(pile_up)))
        return pause

    @classmethod
    def wait_journal_settled(cls):
        """Until no new row came for 4 s after the last truck left."""
        stable_since = time.monotonic()
        count = -1
        while time.monotonic() - stable_since < 4:
            now = len(cls.observer.row_seen_ms)
            if now != count:
                count, stable_since = now, time.monotonic()
            time.sleep(0.2)

    @classmethod
    def configure_outside_export(cls):
        config = os.path.join(cls.post.folder_a, "Config")
        text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + cls.pg.connection_string() + "\r\n"
        with open(os.path.join(config, "AdoExport.udl"), "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        with open(os.path.join(config, "AdoExport.sql"), "wb") as f:
            f.write("INSERT INTO export_rows (plate, axles, weight, violation) VALUES "
                    "(:ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ, :ЗАВЕСП, :ХАРАКТЕР_НАРУШЕНИЯ)".encode("cp1251"))

    # ---- what the run left ----

    @classmethod
    def records(cls, journal):
        """The journal's vehicle records with their measurement, plate and photos (sqlite3 tool)."""
        rows = sqlite(journal, """
            SELECT j.id, j.type, j.vtype, j.axle_count, j.violation_score, j.script_id, j.photo1_id, j.photo2_id,
                   a.reg_number, m.axle_weight, m.speed, m.axle_error, m.total_error, m.total_weight,
                   length(j.calculations), j.time_stamp,
                   (SELECT hex(substr(image, 1, 2)) FROM photo WHERE id = j.photo1_id),
                   (SELECT hex(substr(image, 1, 2)) FROM photo WHERE id = j.photo2_id)
            FROM journal j LEFT JOIN vehicle a ON a.id = j.automobile_id
                           LEFT JOIN measurement m ON m.id = j.measurement_id
            ORDER BY j.id""")
        names = ("id", "type", "vtype", "axles", "score", "script", "photo1", "photo2", "plate", "weights", "speed",
                 "errors", "total_error", "total", "calc_length", "time", "jpeg1", "jpeg2")
        return [dict(zip(names, r)) for r in rows]

    def crossed(self):
        return read_crossed(self.post.crossing_dir)

    def excused(self, truck):
        """A truck that crossed while post A could not weigh may be missing from its journal."""
        arrive = truck["arrive_ms"]
        leave = self.observer.leave_ms.get(truck["number"], arrive + 10000)
        return any(arrive <= end + 10000 and leave >= begin - 2000 for begin, end in self.outages)

    def by_plate(self, journal):
        found = {}
        for r in self.records(journal):
            found.setdefault(r["plate"], []).append(r)
        return found

    def matched(self):
        """(truck, its records) for every truck rolled, and the records of no truck. A record is a
        truck's when it holds the axle weights that truck rolled (the script's loads are unique)."""
        records = self.records(self.journal_a)
        pairs = []
        for t in self.crossed():
            mine = [r for r in records if json.loads(r["weights"] or "[]") == t["loads"]]
            pairs.append((t, mine))
        used = {r["id"] for _, mine in pairs for r in mine}
        return pairs, [r for r in records if r["id"] not in used]

    # ---- checks ----

    def test_01_every_truck_once_with_what_was_rolled(self):
        script = read_traffic(TRAFFIC)
        pairs, strays = self.matched()
        self.assertEqual(len(pairs), len(script), "pelosim rolled every truck of the script")
        photo_plates = self.front_photo_plates()
        missing, problems = [], []
        for t, found in pairs:
            if len(found) > 1:
                problems.append("%s saved %d times" % (t["plate"], len(found)))
            if not found:
                if not self.excused(t):
                    missing.append(t["plate"])
                continue
            r = found[0]
            if int(r["axles"]) != len(t["loads"]):
                problems.append("%s: %s axles, rolled %d" % (t["plate"], r["axles"], len(t["loads"])))
            # no frames, no photo and no plate: the trucks that crossed while the capture server came
            # back; a stall or a pause of rlk or pelosrv loses nothing (the capture server keeps the
            # frames of the last seconds)
            no_frames = self.after_frame_host_kill(t)
            in_photo = photo_plates.get(int(r["id"]))
            if in_photo is not None and in_photo != t["plate"]:
                problems.append("%s: its photo shows %s" % (t["plate"], in_photo or "no plate"))
            if r["plate"] != t["plate"] and not (r["plate"] == "" and no_frames):
                problems.append("%s: the plate read is \"%s\" (arrived %+.1f s after FrameHost was killed)"
                                % (t["plate"], r["plate"], (t["arrive_ms"] - self.frame_host_killed_ms) / 1000))
            if abs(float(r["speed"]) - t["speed"]) > 2:
                problems.append("%s: speed %s, rolled %.1f km/h" % (t["plate"], r["speed"], t["speed"]))
            if r["vtype"] != t["type"]:
                problems.append("%s: vehicle type %s, rolled %s" % (t["plate"], r["vtype"], t["type"]))
            errors = json.loads(r["errors"] or "[]")
            if len(errors) != len(t["loads"]) or min(errors or [0]) <= 0 or int(r["total_error"] or 0) <= 0:
                problems.append("%s: tolerances %s / %s" % (t["plate"], errors, r["total_error"]))
            if int(r["script"] or 0) <= 0 or int(r["calc_length"] or 0) < 20:
                problems.append("%s: no calculation" % t["plate"])
            if r["score"] == "" or int(r["score"]) < 0:
                problems.append("%s: no violation score" % t["plate"])
            if (r["jpeg1"] != "FFD8" or r["jpeg2"] != "FFD8") and not no_frames:
                problems.append("%s: photos %s %s" % (t["plate"], r["jpeg1"] or "none", r["jpeg2"] or "none"))
            overloaded = script[t["plate"]][2]
            if (int(r["type"]) == OVERLOAD) != overloaded:
                problems.append("%s: journal kind %s, overloaded %s" % (t["plate"], r["type"], overloaded))
        strays = [r for r in strays if not self.during_outage(r)]
        if missing or problems:
            self.show_evidence(missing + e2e_evidence.plates_of(problems))
        self.assertEqual({"records of no truck": [(r["id"], r["weights"]) for r in strays],
                          "trucks missing": missing, "records unlike their truck": problems},
                         {"records of no truck": [], "trucks missing": [], "records unlike their truck": []})
        saved = sum(1 for _, found in pairs if found)
        self.assertGreaterEqual(saved, len(pairs) - 4, "most trucks were weighed")

    def show_evidence(self, plates):
        post = self.post
        logs = {"rlk": post.rlk_log("a")}
        for name in ("FrameHost.log", "pelosrv.log"):
            if os.path.exists(os.path.join(post.folder_a, name)):
                logs[name.split(".")[0]] = os.path.join(post.folder_a, name)
        e2e_evidence.report_trucks(say, sorted(set(plates)), self.crossed(), logs, self.events)

    def front_photo_plates(self):
        """Record id -> the plate the post's reader finds in its stored front photo ("" for none), for
        every record with a front photo (tools/plate_read over the JPEG)."""
        folder = os.path.join(self.tmp, "front photos")
        os.makedirs(folder, exist_ok=True)
        db = sqlite3.connect("file:%s?mode=ro" % self.journal_a, uri=True, timeout=5)
        try:
            rows = db.execute("SELECT j.id, p.image FROM journal j JOIN photo p ON p.id = j.photo1_id").fetchall()
        finally:
            db.close()
        paths = {}
        for record_id, image in rows:
            if not image:
                continue
            paths[record_id] = os.path.join(folder, "%d.jpg" % record_id)
            with open(paths[record_id], "wb") as f:
                f.write(bytes(image))
        read = self.simpost.photo_plates(ARGS.build, paths.values())
        return {record_id: read.get(path, "") for record_id, path in paths.items()}

    def during_outage(self, record):
        """A record made while the scales server came back may hold axles of two trucks."""
        seen = self.observer.row_seen_ms.get(int(record["id"]), 0)
        return any(begin - 2000 <= seen <= end + 15000 for begin, end in self.outages)

    def after_frame_host_kill(self, truck):
        """Photos and plates may be missing (or the photo the last frame before the kill) for the
        trucks that crossed from the kill of the capture server until its cameras stream again."""
        begin = self.frame_host_killed_ms
        return begin - 2000 <= truck["arrive_ms"] <= self.frame_host_back_ms + 8000

    def test_02_event_log_rows_and_hashes(self):
        prefix = None
        with open(os.path.join(self.post.folder_a, "Config", "config.ini"), "rb") as f:
            for line in f.read().decode("cp1251").splitlines():
                if line.startswith("EventLogHashPrefix="):
                    prefix = line.split("=", 1)[1].strip()
        self.assertTrue(prefix)
        rows = sqlite(self.journal_a, "SELECT id, event_id, time_stamp, ifnull(session_id, ''), ifnull(user_id, ''), "
                                      "hex(ifnull(details, '')), hash FROM slog ORDER BY id")
        self.assertGreater(len(rows), 20)
        bad = []
        for row_id, event, stamp, session, user, details, stored in rows:
            when = stamp.replace("-", ".")
            text = (prefix + row_id + event + when + session + user).encode("cp1251") + bytes.fromhex(details)
            if hashlib.md5(text).hexdigest() != stored:
                bad.append(row_id)
        self.assertEqual(bad, [], "event log rows whose hash does not match")
        events = [int(r[1]) for r in rows]
        records = len(self.records(self.journal_a))
        self.assertEqual(events.count(16), records, "one measurement event per record")
        self.assertGreaterEqual(events.count(3), 3, "the scales connected after each start")

    def test_03_traffic_light_red_for_the_overloaded(self):
        with open(self.post.light_record, "rb") as f:
            lines = [line.decode("utf-8", "replace").split("\t") for line in f.read().splitlines()]
        reds = [int(p[1]) for p in lines if len(p) >= 5 and p[4] == "red"]
        script = read_traffic(TRAFFIC)
        pairs, _ = self.matched()
        overloaded = [t for t, found in pairs if script[t["plate"]][2] and found]
        self.assertTrue(overloaded)
        late = []
        for t in overloaded:
            leave = self.observer.leave_ms.get(t["number"], t["arrive_ms"])
            if not any(leave - 500 <= red <= leave + 5000 for red in reds):
                late.append(t["plate"])
        self.assertEqual(late, [], "overloaded trucks without a red light")

    def test_04_voice_messages_for_the_vehicles(self):
        # post A announces every vehicle it saves, single axles too ([config] Voice=2); in the mode
        # Voice=1 only the vehicles scored as overloaded (and never a single axle) are announced
        record = getattr(self.post, "voice_record", None)
        if record and os.path.exists(record):
            # the simulated post's recorder of the sound files asked for: ms, wall ms, path
            with open(record, "rb") as f:
                opened = [os.path.basename(line.split(b"\t")[-1].decode("utf-8", "replace"))
                          for line in f.read().splitlines()]
        else:
            opened = [name for _, name in self.speech.opened]
        records = self.records(self.journal_a)
        expected = sorted("_%s.wav" % r["axles"] for r in records)
        said = sorted(name[name.index("_"):] for name in opened if "_" in name)
        missing = [n for n in set(expected) if said.count(n) < expected.count(n)]
        self.assertEqual(missing, [], "voice messages asked for: %s" % opened)

    def test_05_post_b_equals_post_a(self):
        fields = ("plate", "type", "vtype", "axles", "score", "weights", "speed", "errors", "total_error", "total",
                  "time")
        a = sorted(tuple(r[k] for k in fields) for r in self.records(self.journal_a) if int(r["axles"]) >= 2)
        b = sorted(tuple(r[k] for k in fields) for r in self.records(self.journal_b))
        self.assertTrue(a)
        self.assertEqual(b, a)

    def test_06_shift_report_printed_to_pdf(self):
        self.assertEqual(self.results["report-pdf"], "ok report-pdf " + self.pdf)
        text = subprocess.run(["pdftotext", "-layout", self.pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        session = sqlite(self.journal_a, "SELECT max(session_id) FROM journal")[0][0]
        for r in self.records(self.journal_a):
            if sqlite(self.journal_a, "SELECT session_id FROM journal WHERE id = %d" % int(r["id"]))[0][0] != session:
                continue
            if not r["plate"]:
                continue   # whether a record may lack its plate is the first test's to judge
            self.assertIn(r["plate"], text)
            # the list prints the calculated total ([ВЕСП]): the weighed one less its tolerance
            shown = ["%.3f" % (w / 1000) for w in (int(r["total"]), int(r["total"]) - int(r["total_error"] or 0))]
            self.assertTrue(any(t in text or t.replace(".", ",") in text for t in shown), (r["plate"], shown))

    def test_07_csv_export(self):
        self.assertEqual(self.results["export-csv"], "ok export-csv " + self.csv)
        with open(self.csv, encoding="cp1251", newline="") as f:
            rows = [row[:-1] for row in csv.reader(f, delimiter=";")]
        header, records = rows[0], rows[2:]
        plates = [dict(zip(header, r))["ТЯГАЧ_НОМЕР"] for r in records]
        self.assertEqual(sorted(plates), sorted(self.shift_plates()))

    def test_08_outside_export_read_by_psql(self):
        self.assertEqual(self.results["export-outside"], "ok export-outside")
        out = self.pg.psql("SELECT plate, axles, weight FROM export_rows ORDER BY plate", user="exporter")
        rows = [line.split("|") for line in out.splitlines()]
        self.assertEqual(sorted(r[0] for r in rows), sorted(self.shift_plates()))
        session = sqlite(self.journal_a, "SELECT max(session_id) FROM journal")[0][0]
        totals = sqlite(self.journal_a, "SELECT m.total_weight FROM journal j JOIN measurement m ON "
                                        "m.id = j.measurement_id WHERE j.session_id = %s" % session)
        self.assertEqual(sorted(round(float(r[2]), 2) for r in rows),
                         sorted(round(int(t[0]) / 1000, 2) for t in totals))
        # The driver's connections left no communication log of a post program in /tmp
        # (psqlodbc_<program>_<user><pid>.log).
        ends = {"_%s%d.log" % (pwd.getpwuid(os.geteuid()).pw_name, pid) for (_, pid) in self.cpu}
        left = sorted(n for n in os.listdir("/tmp") if n.startswith("psqlodbc_") and any(n.endswith(e) for e in ends)
                      and n not in self.driver_logs_before)
        for name in left:
            os.unlink(os.path.join("/tmp", name))
        self.assertEqual(left, [])

    def shift_plates(self):
        session = sqlite(self.journal_a, "SELECT max(session_id) FROM journal")[0][0]
        return [r[0] for r in sqlite(self.journal_a, "SELECT ifnull(a.reg_number, '') FROM journal j LEFT JOIN "
                                                     "vehicle a ON a.id = j.automobile_id WHERE j.session_id = %s"
                                                     % session)]

    def test_10_a_stall_during_a_pile_up_stores_what_an_unblocked_run_stores(self):
        """Each of the two is stored once, as it was rolled (test_01 checks every field): the same
        records as a run without the stall, whose detector closes the truck before the axle comes."""
        stall = self.stall
        self.assertEqual(stall["result"], "ok stall %d" % STALL_MS)
        rolled = {t["plate"]: t for t in self.crossed()}
        behind = rolled[STALL_PILE_UP[1]]
        wait_ms = VEHICLE_DISTANCE_MM / (stall["speed_kmh"] / 3.6)
        due_ms = stall["leave_ms"] + wait_ms
        self.assertGreater(behind["arrive_ms"], due_ms + 200, "the script keeps the two apart for the detector")
        # the thread was held from before the truck's wait ran out until the axle behind it had come
        self.assertLessEqual(stall["seen_ms"] - STALL_MS, due_ms, stall)
        self.assertGreaterEqual(stall["written_ms"] + STALL_MS, behind["arrive_ms"] + 300, stall)
        pairs, strays = self.matched()
        for t, found in pairs:
            if t["plate"] in STALL_PILE_UP:
                self.assertEqual([(r["axles"], r["vtype"]) for r in found], [(str(len(t["loads"])), t["type"])],
                                 t["plate"])
        self.assertEqual([r["weights"] for r in strays if not self.during_outage(r)], [])

    def test_11_a_pause_of_the_whole_program_stores_what_an_unpaused_run_stores(self):
        """The two trucks that crossed while rlk was stopped are stored each once as rolled (test_01
        checks every field), at the time they came as every other truck is, not when rlk went on."""
        rolled = {t["plate"]: t for t in self.crossed()}
        second = rolled[PAUSE_PILE_UP[1]]
        due_ms = self.pause["leave_ms"] + VEHICLE_DISTANCE_MM / (self.pause["speed_kmh"] / 3.6)
        self.assertGreater(second["arrive_ms"], due_ms + 200, "the script keeps the two apart for the detector")
        # stopped from the first truck's first axle until the second truck had come
        self.assertLessEqual(self.pause["begin_ms"], due_ms, self.pause)
        self.assertLess(second["arrive_ms"], self.pause["end_ms"] - 300, "the second truck came in the pause")
        pairs, _ = self.matched()
        lags = {}
        for t, found in pairs:
            if len(found) == 1:
                lags[t["plate"]] = journal_ms(found[0]["time"]) - t["arrive_ms"]
        usual = statistics.median(lag for plate, lag in lags.items() if plate not in PAUSE_PILE_UP)
        for t, found in pairs:
            if t["plate"] in PAUSE_PILE_UP:
                self.assertEqual([(r["axles"], r["vtype"]) for r in found], [(str(len(t["loads"])), t["type"])],
                                 t["plate"])
                # the journal keeps whole seconds: 1.5 s of room, where rlk went on 3 s after the pause began
                self.assertLess(abs(lags[t["plate"]] - usual), 1500,
                                "%s stored %+.0f ms after it came, the others %+.0f ms" % (t["plate"], lags[t["plate"]], usual))

    def test_12_a_pause_of_the_scales_server_stores_what_an_unpaused_run_stores(self):
        """The two trucks whose axles waited in the serial line while pelosrv was stopped are stored each
        once as rolled (test_01 checks every field), at the time they came as every other truck is: the
        axles read late take their times from the scales' own clock, and pelosrv says so once."""
        rolled = {t["plate"]: t for t in self.crossed()}
        second = rolled[SCALES_PAUSE_PILE_UP[1]]
        due_ms = self.scales_pause["leave_ms"] + VEHICLE_DISTANCE_MM / (self.scales_pause["speed_kmh"] / 3.6)
        self.assertGreater(second["arrive_ms"], due_ms + 200, "the script keeps the two apart for the detector")
        self.assertLess(second["arrive_ms"], self.scales_pause["end_ms"] - 300, "the second truck came in the pause")
        pairs, _ = self.matched()
        lags = {}
        for t, found in pairs:
            if len(found) == 1:
                lags[t["plate"]] = journal_ms(found[0]["time"]) - t["arrive_ms"]
        late = PAUSE_PILE_UP + SCALES_PAUSE_PILE_UP
        usual = statistics.median(lag for plate, lag in lags.items() if plate not in late)
        for t, found in pairs:
            if t["plate"] in SCALES_PAUSE_PILE_UP:
                self.assertEqual([(r["axles"], r["vtype"]) for r in found], [(str(len(t["loads"])), t["type"])],
                                 t["plate"])
                self.assertLess(abs(lags[t["plate"]] - usual), 1500,
                                "%s stored %+.0f ms after it came, the others %+.0f ms" % (t["plate"], lags[t["plate"]], usual))
        with open(os.path.join(self.post.folder_a, "pelosrv.log"), "rb") as f:
            log = f.read().decode("utf-8", "replace")
        self.assertGreaterEqual(log.count("stall of the scales line bridged"), 1, "the stall is written")

    def test_09_latency_and_cpu(self):
        pairs, _ = self.matched()
        latencies = []
        for t, found in pairs:
            seen = self.observer.row_seen_ms.get(int(found[0]["id"])) if found else None
            leave = self.observer.leave_ms.get(t["number"])
            if seen and leave:
                latencies.append(seen - leave)
        self.assertGreater(len(latencies), 10)
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(round(0.99 * (len(latencies) - 1))))]
        say("e2e: latency from the last axle rolled to the committed row: median %.0f ms, p99 %.0f ms (%d trucks)"
            % (statistics.median(latencies), p99, len(latencies)))
        ticks = os.sysconf("SC_CLK_TCK")
        per_name = {}
        for (name, pid), used in self.cpu.items():
            per_name[name] = per_name.get(name, 0) + used
        count = len(self.crossed())
        for name in sorted(per_name):
            say("e2e: CPU %-10s %6.1f ms per truck" % (name, 1000.0 * per_name[name] / ticks / count))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    e2e_evidence.main(WholePost, "e2e", say, [sys.argv[0]] + rest)
