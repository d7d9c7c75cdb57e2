#!/usr/bin/env python3
"""The photo and the plate of a truck weighed while rlk stalled: the simulated post (tools/simpost)
plays a script of eight trucks once, and while they cross
- rlk's window thread is held for 3 s (the scripted operator's "stall") from 1.4 s after a
  truck's first axle, while the truck close behind it comes;
- the whole rlk is stopped (SIGSTOP) for 3 s from 1.4 s after a truck's first axle, while the slow
  truck close behind it comes, and as rlk goes on FrameHost is stopped for half a second (a stall
  moving from one process to another, as on a loaded machine);
- the whole rlk is stopped for 10.5 s, longer than the capture server keeps frames, from 1.5 s
  before a truck's first axle (the frame it holds is of before the truck's moment).

The scene camera draws each truck's plate in its front view, so every record's photo is checked by
reading the plate in the stored picture (tools/plate_read, the post's own plate reader over the
JPEG): it must be its own truck's, and so must the plate the post read. The truck of the long
pause has no photo and no plate, and the log says so."""
import argparse
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

ARGS = None
PASSWORD = "Photo-Pause-7"
HELD, BEHIND_HELD = "Е402КХ50", "В503ОР50"        # the window thread held while the second comes
PAUSED, BEHIND_PAUSED = "К705АМ77", "Н806ВЕ50"    # rlk stopped while the second comes
LONG_PAUSED = "Т908СО99"                           # rlk stopped longer than frames are kept
STALL_AFTER_MS, STALL_MS = 1400, 3000
PAUSE_AFTER_MS, PAUSE_MS = 1400, 3000
FRAMEHOST_LATER_MS = 500   # FrameHost is stopped as rlk goes on, for this long
LONG_PAUSE_AFTER_MS, LONG_PAUSE_MS = -1500, 10500
SCRIPT = """# eight trucks; rlk stalls while some of them cross
platform 600
seed 11
vary 0
start 8s
gap 9s
А301ВС77   T11     4700 8800                      45km/h
Е402КХ50   T11     5100 9100                      45km/h   16m
В503ОР50   S11H3   6200 9700 7300 7400 7200       20km/h
К705АМ77   T11     5300 9300                      45km/h   16m
Н806ВЕ50   S11H3   6100 9600 7200 7300 7100       20km/h
М604ТУ99   T11     4900 8600                      40km/h
Т908СО99   T11     5500 9500                      40km/h   15s
Р009ХК77   T11     4600 8700                      40km/h
"""
LOADS = {"А301ВС77": [4700, 8800], "Е402КХ50": [5100, 9100], "В503ОР50": [6200, 9700, 7300, 7400, 7200],
         "К705АМ77": [5300, 9300], "Н806ВЕ50": [6100, 9600, 7200, 7300, 7100], "М604ТУ99": [4900, 8600],
         "Т908СО99": [5500, 9500], "Р009ХК77": [4600, 8700]}


def say(text):
    print(text, flush=True)


def stored_records(journal, photos_dir):
    """plate of the truck (by its axle loads) -> (the plate the post read, the front photo's file or
    None)."""
    import sqlite3
    db = sqlite3.connect("file:%s?mode=ro" % journal, uri=True, timeout=5)
    db.text_factory = bytes   # the post's texts are code page 1251
    try:
        rows = db.execute("SELECT j.id, m.axle_weight, ifnull(v.reg_number, ''), p.image FROM journal j "
                          "JOIN measurement m ON m.id = j.measurement1_id "
                          "LEFT JOIN vehicle v ON v.id = j.automobile_id "
                          "LEFT JOIN photo p ON p.id = j.photo1_id ORDER BY j.id").fetchall()
    finally:
        db.close()
    records = {}
    for record_id, weights, plate, image in rows:
        truck = next((p for p, loads in LOADS.items() if json.loads(weights.decode()) == loads), "record %d" % record_id)
        path = None
        if image:
            path = os.path.join(photos_dir, "%d.jpg" % record_id)
            with open(path, "wb") as f:
                f.write(bytes(image))
        records[truck] = (bytes(plate).decode("cp1251"), path)
    return records


class PhotoAfterAPause(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(ARGS.source, "tools", "simpost"))
        import simpost
        cls.simpost = simpost
        cls.tmp = tempfile.mkdtemp(prefix="rlk-photo-pause-")
        cls.script = os.path.join(cls.tmp, "trucks.txt")
        with open(cls.script, "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        cls.commands = os.path.join(cls.tmp, "commands.txt")
        open(cls.commands, "w").close()
        cls.post = simpost.SimulatedPost(ARGS.build, os.path.join(cls.tmp, "post"), cls.script, second_post=False,
                                         operator=["--user", "Admin", "--password", PASSWORD, "--commands",
                                                   cls.commands], say=say)
        try:
            cls.post.start()
            cls.command("menu Подключить весы")
            cls.stall_while(HELD)
            cls.pause_while(PAUSED, PAUSE_AFTER_MS, PAUSE_MS, FRAMEHOST_LATER_MS)
            cls.pause_while(LONG_PAUSED, LONG_PAUSE_AFTER_MS, LONG_PAUSE_MS, 0)
            if not cls.post.wait_traffic_done(240):
                raise AssertionError("pelosim did not finish the traffic")
            journal = os.path.join(cls.post.folder_a, "database.db3")
            photos = os.path.join(cls.tmp, "photos")
            os.makedirs(photos, exist_ok=True)
            deadline = time.monotonic() + 60
            cls.records = {}
            while time.monotonic() < deadline and not all(t in cls.records for t in LOADS):
                time.sleep(0.5)
                try:
                    cls.records = stored_records(journal, photos)
                except Exception:
                    cls.records = {}
            with open(os.path.join(cls.post.folder_a, "Log", "rlk.log"), encoding="utf-8", errors="replace") as f:
                cls.log = f.read()
        finally:
            cls.post.stop()

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("RLK_E2E_KEEP"):
            say("photo pause: kept %s" % cls.tmp)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def command(cls, line):
        return cls.simpost.operator_command(cls.commands, line)

    @classmethod
    def wait_for(cls, plate, after_ms):
        """Until after_ms after the first axle of `plate` came."""
        deadline = time.monotonic() + 180
        while True:
            crossing = cls.post.crossing()
            if crossing and crossing["plate"] == plate:
                break
            if time.monotonic() > deadline:
                raise AssertionError("pelosim did not roll " + plate)
            time.sleep(0.02)
        time.sleep(max(0.0, (int(crossing["arrive_ms"]) + after_ms - time.time() * 1000) / 1000))

    @classmethod
    def stall_while(cls, plate):
        cls.wait_for(plate, STALL_AFTER_MS)
        result = cls.command("stall %d" % STALL_MS)
        say("photo pause: rlk's window thread held %d ms from %d ms after %s's first axle: %s"
            % (STALL_MS, STALL_AFTER_MS, plate, result))

    @classmethod
    def pause_while(cls, plate, after_ms, pause_ms, frame_host_ms):
        cls.wait_for(plate, after_ms)
        pids = cls.post.pids()
        os.kill(pids["rlk"], signal.SIGSTOP)
        stopped = [pids["rlk"]]
        try:
            time.sleep(pause_ms / 1000)
            if frame_host_ms:
                os.kill(pids["FrameHost"], signal.SIGSTOP)
                stopped.append(pids["FrameHost"])
            os.kill(stopped.pop(0), signal.SIGCONT)
            time.sleep(frame_host_ms / 1000)
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        say("photo pause: rlk (pid %d) stopped %d ms from %d ms after %s's first axle%s"
            % (pids["rlk"], pause_ms, after_ms, plate,
               ", then FrameHost for %d ms" % frame_host_ms if frame_host_ms else ""))

    def test_every_record_shows_its_own_truck_and_has_its_plate(self):
        self.assertEqual(sorted(self.records), sorted(LOADS), "every truck stored once")
        read = self.simpost.photo_plates(ARGS.build, [path for _, path in self.records.values() if path],
                                         ARGS.plate_read)
        problems = []
        for truck, (plate, path) in self.records.items():
            if truck == LONG_PAUSED:
                continue
            in_photo = read.get(path, "no photo") if path else "no photo"
            say("photo pause: %s: photo shows %s, plate read %s" % (truck, in_photo or "-", plate or "-"))
            if in_photo != truck:
                problems.append("%s: its photo shows %s" % (truck, in_photo or "no plate"))
            if plate != truck:
                problems.append("%s: its plate was read as %r" % (truck, plate))
        self.assertEqual(problems, [])

    def test_a_truck_of_a_pause_longer_than_what_is_kept_has_no_photo_and_says_so(self):
        plate, path = self.records[LONG_PAUSED]
        self.assertIsNone(path, "no picture of another moment")
        self.assertEqual(plate, "", "no plate of another moment")
        self.assertEqual(self.log.count("записано без фото камеры 1"), 1, self.log[-3000:])
        self.assertEqual(self.log.count("записано без фото камеры 2"), 1, self.log[-3000:])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--plate-read", help="the plate reader tool (default: the build's tests/plate_read)")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
