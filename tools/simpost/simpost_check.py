#!/usr/bin/env python3
"""The simulated post's own check: a short run with a two-truck script and no robot operator.
Post A and B come up to their login windows; pelosrv and FrameHost can be started, killed and started
again by name; stop() leaves no process of the post behind, also when called twice. The adapter
stand-in, preloaded as in post A, records the traffic light's states as the real library sets them.
Usage: simpost_check.py BUILD_DIR SIMPOST_PY"""

import ctypes
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = None
SIMPOST = None

TWO_TRUCKS = """# two trucks for the simulated post's own check
platform 600
start 2
А123ВС77   T12   6500 9800 9700   40km/h  10s
В456ОР50   T11   6000 9000        30km/h
"""


def load_simpost(path):
    spec = importlib.util.spec_from_file_location("simpost", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read(path, encoding="utf-8"):
    with open(path, "rb") as f:
        return f.read().decode(encoding)


def query(journal, sql):
    """Rows of a query on a post's journal (texts in code page 1251)."""
    import sqlite3
    db = sqlite3.connect("file:%s?mode=ro" % journal, uri=True, timeout=5)
    try:
        db.text_factory = lambda b: b.decode("cp1251")
        return db.execute(sql).fetchall()
    finally:
        db.close()


def wait_records(journal, count, timeout):
    """(plate, size of photo 1, size of photo 2) of the journal's records once it holds count of them."""
    sql = ("SELECT coalesce(v.reg_number, ''), coalesce((SELECT length(image) FROM photo WHERE id = j.photo1_id), 0), "
           "coalesce((SELECT length(image) FROM photo WHERE id = j.photo2_id), 0) "
           "FROM journal j LEFT JOIN vehicle v ON v.id = j.automobile_id ORDER BY j.id")
    deadline = time.monotonic() + timeout
    rows = []
    while time.monotonic() < deadline:
        try:
            rows = query(journal, sql)
        except Exception:
            rows = []
        if len(rows) >= count:
            time.sleep(2)   # a late record would show here
            return query(journal, sql)
        time.sleep(0.5)
    return rows


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class SimulatedPostCheck(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="simpost-check-")
        self.script = os.path.join(self.work, "two_trucks.txt")
        with open(self.script, "w", encoding="utf-8") as f:
            f.write(TWO_TRUCKS)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_both_posts_come_up_and_stop_ends_every_process(self):
        post = SIMPOST.SimulatedPost(BUILD_DIR, os.path.join(self.work, "post"), self.script)
        started = []
        try:
            post.start()
            pids = post.pids()
            for name in ("rlk", "rlk_b", "pelosim", "scenecam"):
                self.assertIsNotNone(pids[name], "%s runs: %s" % (name, pids))
                started.append(pids[name])
            self.assertNotEqual(pids["rlk"], pids["rlk_b"])
            for folder in (post.folder_a, post.folder_b):
                self.assertIn("окно входа", read(os.path.join(folder, "Log", "rlk.log")))
            # the two posts' settings: A sends its packets where B receives them
            a_ini = read(os.path.join(post.folder_a, "rlk.ini"), "cp1251")
            b_ini = read(os.path.join(post.folder_b, "rlk.ini"), "cp1251")
            self.assertIn("NetTransmitDir=" + post.packet_folder + "\r\n", a_ini)
            self.assertIn("NetReceiveDir=" + post.packet_folder + "\r\n", b_ini)
            self.assertNotIn("NetReceive=1", a_ini)
            # tolerances of dynamic scales, every vehicle announced, both posts estimating by the norms
            for key in ("ScalesType=2", "Voice=2"):
                self.assertIn("\r\n" + key + "\r\n", a_ini)
            for ini in (a_ini, b_ini):
                self.assertIn("ScriptViolationScore=1\r\n", ini)
                self.assertIn("[CalcMethods]\r\n2=1\r\n3=1\r\n", ini)
            self.assertIn("[Desktops/default/MeasuringForm]\r\nVisible=0\r\n", b_ini, "B has no scales to show")
            self.assertTrue(os.path.exists(os.path.join(post.folder_a, "Speech", "left_3.wav")))
            self.assertFalse(os.path.exists(os.path.join(post.folder_b, "libsvetofor.so")), "B has no light")
            self.assertFalse(post.traffic_started(), "no truck rolls before the scales are in the dynamic regime")

            for name in ("pelosrv", "FrameHost"):
                first = post.restart(name)
                self.assertIsNotNone(first, name)
                self.assertTrue(alive(first))
                self.assertEqual(post.pids()[name], first)
                self.assertEqual(os.readlink("/proc/%d/exe" % first), os.path.realpath(os.path.join(post.folder_a, name)))
                with self.assertRaises(SIMPOST.SimPostError):
                    post.restart(name)          # it runs already
                self.assertEqual(post.kill9(name), first)
                self.assertFalse(alive(first))
                self.assertIsNone(post.pids()[name])
                second = post.restart(name)
                self.assertNotEqual(second, first)
                self.assertTrue(alive(second))
                started += [first, second]
            with self.assertRaises(SIMPOST.SimPostError):
                post.kill9("nobody")

            post.kill9("rlk")                   # rlk of A again, as the robot's test does after a kill
            self.assertIsNone(post.pids()["rlk"])
            started.append(post.restart("rlk"))
        finally:
            post.stop()
        post.stop()                             # twice: nothing more happens
        for pid in started:
            self.assertFalse(alive(pid), "process %d survived stop()" % pid)
        self.assertEqual(post._post_processes(), {}, "a program of the post folders still runs")
        self.assertEqual(post.pids(), {name: None for name in post.NAMES})

    def test_a_second_run_in_the_same_folder_goes_on_with_the_journal_and_each_run_ends_its_shift(self):
        """Two runs one after the other in one folder, as two `run.sh --demo`: each run's camera is its
        own (the second reads no address of the first from the logs), so both store every truck with
        its photos and its plate, the first truck's included; the second run goes on with the first
        run's journal and settings (the trainer's shift continues), with its own process logs; each
        stop ends rlk by SIGTERM, as the desktop at shutdown, and the shift ends with a break, not as a
        crash. The weight indicator's thresholds in force are the ones the options page shows."""
        work = os.path.join(self.work, "post")
        trucks = [("А123ВС77", True, True), ("В456ОР50", True, True)]
        for run in (1, 2):
            commands = os.path.join(self.work, "commands%d.txt" % run)   # the robot's own, with its results
            open(commands, "w").close()
            post = SIMPOST.SimulatedPost(BUILD_DIR, work, self.script, second_post=False,
                                         operator=["--user", "Admin", "--password", "Check-Pass-1", "--commands", commands])
            try:
                post.start()
                self.assertEqual(read(os.path.join(post.log_dir, "scenecam.out")).count("ready "), 1,
                                 "run %d: the camera's log is this run's" % run)
                in_force = read(os.path.join(post.folder_a, "rlk.ini"), "cp1251")
                if run == 2:
                    self.assertIn("\r\nVoice=1\r\n", in_force, "the trainer's choice of the first run stays")
                with open(commands, "a", encoding="utf-8") as f:
                    f.write("menu Подключить весы\n")
                self.assertTrue(post.wait_traffic_done(120), "run %d: the trucks rolled" % run)
                records = wait_records(os.path.join(post.folder_a, "database.db3"), 2 * run, 60)
                self.assertEqual([(r[0], r[1] > 1000, r[2] > 1000) for r in records], trucks * run,
                                 "run %d: plates and photos of both trucks, after the earlier run's" % run)
                if run == 1:
                    with open(commands, "a", encoding="utf-8") as f:
                        f.write("options Измерения\n")
                    shown = self.wait_dialog(commands, "options: Измерения: ")
                    for field, key, default in (("MinAxleWeightEdit", "MinAxisWeight", "4000"),
                                                ("MaxAxleWeightEdit", "MaxAxisWeight", "7000")):
                        value = re.search(r"\r\n%s=(\d+)\r\n" % key, in_force)
                        self.assertIn("%s=%s;" % (field, value.group(1) if value else default), shown + ";",
                                      "the page shows the %s in force" % key)
            finally:
                post.stop()
            if run == 1:   # the trainer announces only overloaded vehicles from now on
                ini = os.path.join(post.folder_a, "rlk.ini")
                text = read(ini, "cp1251")
                self.assertIn("\r\nVoice=2\r\n", text)
                with open(ini, "wb") as f:
                    f.write(text.replace("\r\nVoice=2\r\n", "\r\nVoice=1\r\n").encode("cp1251"))
            journal = os.path.join(post.folder_a, "database.db3")
            self.assertEqual(query(journal, "SELECT end_cause FROM session"), [(2,)], "run %d: a break, not a crash" % run)
            log = read(os.path.join(post.folder_a, "Log", "rlk.log"))
            self.assertIn("Программа завершается по сигналу 15", log)
            self.assertIn("Перерыв в рабочей смене", log)
        self.assertIn("Рабочая смена", log)
        self.assertIn("продолжена", log, "the second run continued the first run's shift")

    @staticmethod
    def wait_dialog(commands, start, timeout=60):
        """The line of the robot's dialog record that begins with start, once it is written."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in read(commands + ".dialogs").splitlines() if os.path.exists(commands + ".dialogs") else []:
                if line.startswith(start):
                    return line[len(start):]
            time.sleep(0.2)
        raise AssertionError("the robot wrote no line %r" % start)

    def test_a_folder_of_someone_elses_is_refused_and_left_as_it_was(self):
        """Only a new or empty folder, or one simpost made, becomes a work folder: its post folders are
        replaced and its records emptied. Nothing starts in another."""
        cases = {"files of their own": ["notes.txt", "crossing/kept.txt", "a/work.txt", "light.txt"],
                 "only a post-like folder": ["a/database.db3"]}
        for what, names in cases.items():
            with self.subTest(what):
                work = os.path.join(self.work, what)
                for name in names:
                    os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                    with open(os.path.join(work, name), "w") as f:
                        f.write("theirs " + name)
                post = SIMPOST.SimulatedPost(BUILD_DIR, work, self.script)
                try:
                    with self.assertRaisesRegex(SIMPOST.SimPostError, "not a folder of the simulated post"):
                        post.start()
                finally:
                    post.stop()
                left = sorted(os.path.relpath(os.path.join(d, f), work) for d, _, fs in os.walk(work) for f in fs)
                self.assertEqual(left, sorted(names))
                for name in names:
                    self.assertEqual(read(os.path.join(work, name)), "theirs " + name)

    def test_the_two_posts_windows_share_the_screen(self):
        post = SIMPOST.SimulatedPost(BUILD_DIR, os.path.join(self.work, "post"), self.script)
        saved = SIMPOST.screen_size
        try:
            for screen, overlap in (((1920, 1080), False), ((1600, 1000), False), ((1280, 1024), True),
                                    ((2560, 1440), False), ((1600, 2000), False), ((1366, 768), True),
                                    ((1280, 720), True), ((1024, 768), False), ((800, 600), False)):
                SIMPOST.screen_size = lambda: screen
                a, b = post._window_places()
                boxes = [(p["Left"], p["Top"], p["Left"] + p["Width"], p["Top"] + p["Height"]) for p in (a, b)]
                for box in boxes:
                    self.assertTrue(0 <= box[0] < box[2] <= screen[0] and 0 < box[1] < box[3] <= screen[1], (screen, box))
                (a0, at, a1, ab), (b0, bt, b1, bb) = boxes
                apart = a1 <= b0 or b1 <= a0 or ab <= bt or bb <= at
                self.assertEqual(apart, not overlap, screen)
                if overlap:
                    self.assertEqual((b0, a1), (0, screen[0]), "B at the left edge, A's column at the right in sight")
                if screen[0] >= post.WIDTH_A:   # else the screen is narrower than post A's panels
                    self.assertGreaterEqual(a["Width"], post.WIDTH_A, screen)
                    self.assertGreaterEqual(b["Width"], post.WIDTH_B, screen)
                # each login window opens over the middle of its post's window: never one over the other
                middle_a, middle_b = ((a0 + a1) // 2, (at + ab) // 2), ((b0 + b1) // 2, (bt + bb) // 2)
                self.assertTrue(abs(middle_a[0] - middle_b[0]) >= post.LOGIN_ROOM[0] or
                                abs(middle_a[1] - middle_b[1]) >= post.LOGIN_ROOM[1], (screen, middle_a, middle_b))
        finally:
            SIMPOST.screen_size = saved

    def test_the_screen_is_measured_in_the_units_rlk_places_its_window_in(self):
        """At a scale of 1.5 (QT_SCALE_FACTOR, or an Xft.dpi of 144 as a desktop set to 150 % gives)
        rlk reads the places in units of 1.5 pixels: the demo's places are made for 1280 x 720 on a
        1920 x 1080 screen, so that post B opens left of post A's video, scales and traffic light."""
        saved_screen, saved_env = SIMPOST.x_screen, os.environ.copy()
        try:
            for dpi, env, units in ((None, {}, (1920, 1080)), (None, {"QT_SCALE_FACTOR": "1.5"}, (1280, 720)),
                                    (144.0, {}, (1280, 720)), (144.0, {"QT_ENABLE_HIGHDPI_SCALING": "0"}, (1920, 1080)),
                                    (None, {"QT_SCREEN_SCALE_FACTORS": "1.5"}, (1280, 720)),
                                    (120.0, {"QT_SCALE_FACTOR": "abc"}, (1536, 864))):
                SIMPOST.x_screen = lambda: (1920, 1080, dpi)
                for name in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"):
                    os.environ.pop(name, None)
                os.environ.update(env)
                self.assertEqual(SIMPOST.screen_size(), units, (dpi, env))
        finally:
            SIMPOST.x_screen = saved_screen
            os.environ.clear()
            os.environ.update(saved_env)

    def test_a_kept_post_keeps_its_window_place_while_it_can_be_taken_hold_of(self):
        """A later run leaves the place of the main window as its operator left it, partly outside
        the screen too (rlk fits it to the screen as it opens); a window larger than this screen, or
        with its top left corner off it (the earlier run had a larger screen), gets the demo's place
        again."""
        post = SIMPOST.SimulatedPost(BUILD_DIR, os.path.join(self.work, "post"), self.script)
        path = os.path.join(self.work, "rlk.ini")
        saved = SIMPOST.screen_size
        try:
            SIMPOST.screen_size = lambda: (1366, 768)
            settings = {"MainForm": post._window_places()[0]}
            for place, renewed in (((120, 60, 1000, 736), False), ((300, 200, 1000, 736), False),
                                   ((0, 32, 1600, 968), True), ((1300, 32, 600, 700), True),
                                   ((100, -40, 800, 600), True), ((100, 740, 800, 600), True)):
                SIMPOST.write_ini(path, {"MainForm": dict(zip(("WindowState", "Left", "Top", "Width", "Height"),
                                                                (0,) + place))})
                lost = post._lost_places(path, settings)
                self.assertEqual(lost != [], renewed, place)
                SIMPOST.write_settings(path, settings, True, lost)
                stored = SIMPOST.read_ini(path)["mainform"]
                expected = settings["MainForm"] if renewed else dict(zip(("Left", "Top", "Width", "Height"), place))
                self.assertEqual({k: int(stored[k.lower()]) for k in ("Left", "Top", "Width", "Height")},
                                 {k: expected[k] for k in ("Left", "Top", "Width", "Height")}, place)
            # what the operator's settings hold stays byte for byte, bytes code page 1251 lacks and
            # lines without a key included
            with open(path, "wb") as f:
                f.write(b"[config]\r\nName=\x98\xc0\r\nbroken line\r\nVoice=1\r\n")
            SIMPOST.write_settings(path, {"config": {"Voice": 2, "MaxAxisWeight": 10000}}, True)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"[config]\r\nName=\x98\xc0\r\nbroken line\r\nVoice=1\r\n"
                                           b"MaxAxisWeight=10000\r\n")
        finally:
            SIMPOST.screen_size = saved

    def test_the_adapter_standin_records_the_lights_states_written_by_the_real_library(self):
        record = os.path.join(self.work, "light.txt")
        library = os.path.join(BUILD_DIR, "post", "libsvetofor.so")
        env = dict(os.environ, LD_PRELOAD=os.path.join(BUILD_DIR, "tests", "libftdi_standin.so"),
                   RLK_FTDI_STANDIN_RECORD=record)
        code = ("import ctypes, sys; f = ctypes.CDLL(sys.argv[1])._SvetoforSetState;"
                "print(f(1), f(3), f(0), flush=True)")
        out = subprocess.run([sys.executable, "-c", code, library], env=env, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(out.stdout.split(), ["1", "3", "0"], out.stderr)
        lines = [line.split("\t") for line in read(record).splitlines()]
        writes = [l for l in lines if l[3].startswith("write")]
        self.assertEqual([(l[2], l[3], l[4]) for l in writes],
                         [("USB Serial LUMO Port", "write 10", "red"), ("USB Serial LUMO Port", "write 40", "green"),
                          ("USB Serial LUMO Port", "write 00", "off")])
        stamps = [int(l[0]) for l in lines]
        self.assertEqual(stamps, sorted(stamps), "monotonic times")
        now = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000
        self.assertLess(abs(now - stamps[-1]), 60000, "the machine's monotonic clock")
        self.assertLess(abs(time.time() * 1000 - int(lines[-1][1])), 60000, "and the wall clock")

    def test_the_login_hint_asks_for_a_new_password_only_where_admin_still_has_the_shipped_one(self):
        import sqlite3
        folder = os.path.join(self.work, "hint")
        os.makedirs(folder)
        new = "user Admin; the login window asks for a new password, typed twice"
        self.assertEqual(SIMPOST.login_hint(folder), new, "no journal yet")
        shutil.copy(os.path.join(BUILD_DIR, "post", "database.init.db3"), os.path.join(folder, "database.db3"))
        self.assertEqual(SIMPOST.login_hint(folder), new, "a journal whose first login never happened")
        db = sqlite3.connect(os.path.join(folder, "database.db3"))
        db.execute("UPDATE user SET hash = '0123456789abcdef0123456789abcdef' WHERE id = 1")
        db.commit()
        db.close()
        self.assertEqual(SIMPOST.login_hint(folder),
                         "user Admin with the password chosen at this post's first start (the post is kept from an earlier run)")

    def test_the_voice_recorder_notes_each_sound_file_opened_and_the_file_still_opens(self):
        record = os.path.join(self.work, "voice.txt")
        wav = os.path.join(self.work, "Speech", "left_3.wav")
        SIMPOST.write_voice(os.path.dirname(wav))
        env = dict(os.environ, LD_PRELOAD=os.path.join(BUILD_DIR, "tests", "libvoice_record.so"),
                   RLK_VOICE_RECORD=record)
        # sf_open looked up as the program's own calls find it: in the global scope, preloads first
        code = ("import ctypes, ctypes.util, sys;"
                "ctypes.CDLL(ctypes.util.find_library('sndfile'), mode=ctypes.RTLD_GLOBAL); lib = ctypes.CDLL(None);"
                "lib.sf_open.restype = ctypes.c_void_p; info = ctypes.create_string_buffer(64);"
                "print(lib.sf_open(sys.argv[1].encode(), 0x10, info) is not None, flush=True)")
        out = subprocess.run([sys.executable, "-c", code, wav], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.stdout.split(), ["True"], out.stderr)
        lines = [line.split("\t") for line in read(record).splitlines()]
        self.assertEqual([l[2] for l in lines], [wav])


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv[1])
    SIMPOST = load_simpost(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
