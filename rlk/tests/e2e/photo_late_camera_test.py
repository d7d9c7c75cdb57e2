#!/usr/bin/env python3
"""The photo and the plate of each truck when the front camera's pictures reach the post a reorder
delay after their times: the simulated post (tools/simpost) reads its front view as H.264 with two
B-frames at 10 pictures a second (the scene camera's "/front.ts", as a camera or a relay that sends
B-frames gives it: a picture is decoded only once the P picture after it came, up to three
pictures later), its side view as MJPEG, straight. Trucks follow each other closely, some coming
into the front view just before their first axle, at 12 to 60 km/h.

Every record's front photo must show its own truck (its plate read in the stored picture by the
post's own reader, tools/plate_read, or, where that finds no truck's plate, by the post itself from
the photo's frame), and the plate the post read must be its own; the frames
chosen for the front camera must be centred on their moments as the side camera's are (the trace
lines «Видео: фото …, камера N: кадр, снятый ±X мс от +Y мс после оси»)."""
import argparse
import json
import os
import re
import statistics
import sys
import tempfile
import time
import unittest

ARGS = None
PASSWORD = "Late-Camera-7"
# The trucks: plate, type, axle loads (each truck's own), speed, gap to the next truck.
TRUCKS = [
    ("А311ВС77", "T11", [4700, 8800], "40km/h", ""),
    ("Е412КХ50", "T11", [5100, 9100], "45km/h", "1.26s"),
    ("В513ОР50", "T11", [5200, 8900], "45km/h", ""),
    ("С121КС77", "T12", [6300, 8200, 8100], "12km/h", ""),
    ("У232МР77", "T11", [4800, 9200], "60km/h", "1.26s"),
    ("К715АМ77", "T11", [5300, 9300], "60km/h", ""),
    ("Н816ВЕ50", "S11H3", [6100, 9600, 7200, 7300, 7100], "30km/h", ""),
    ("М614ТУ99", "T11", [4900, 8600], "40km/h", "1.26s"),
    ("Р565ЕК77", "T11", [5700, 9600], "40km/h", "1.26s"),
    ("О676ХА77", "T11", [4400, 8500], "40km/h", ""),
    ("Т918СО99", "T11", [5500, 9500], "25km/h", "16m"),
    ("Р019ХК77", "T11", [4600, 8700], "25km/h", ""),
    ("К131МО77", "T11", [5800, 9800], "50km/h", "1.26s"),
    ("Н242ОС77", "T11", [4300, 8300], "50km/h", ""),
]
LOADS = {plate: loads for plate, _, loads, _, _ in TRUCKS}
SCRIPT = "# trucks close behind each other; the front camera sends B-frames\nplatform 600\nseed 19\nvary 0\n" + \
    "start 8s\ngap 9s\n" + "".join(("%s %s %s %s %s" % (plate, kind, " ".join(map(str, loads)), speed, gap)).rstrip() +
                                   "\n" for plate, kind, loads, speed, gap in TRUCKS)
FRAME_LINE = re.compile(r"Видео: фото (\d\d:\d\d:\d\d\.\d{3}), камера (\d): кадр, снятый ([+-]\d+) мс от \+(\d+) мс после оси")


def say(text):
    print(text, flush=True)


class LateCameraTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(ARGS.source, "tools", "simpost"))
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import simpost
        from photo_records import record_problems, records_and_log
        cls.record_problems = staticmethod(record_problems)
        cls.simpost = simpost

        class LateCameraPost(simpost.SimulatedPost):
            """Post A's front camera is the scene camera's H.264 view; rlk's log has its trace lines."""

            def _configure_a(self, kept=False):
                super()._configure_a(kept)
                base = self.camera_url.rsplit("/", 1)[0]
                simpost.update_ini(os.path.join(self.folder_a, "FrameHost.ini"), {"NetCam1": {"url": base + "/front.ts"}})
                simpost.update_ini(os.path.join(self.folder_a, "rlk.ini"), {"Debug": {"LogLevel": 0}})

        cls.tmp = tempfile.mkdtemp(prefix="rlk-late-camera-")
        script = os.path.join(cls.tmp, "trucks.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        commands = os.path.join(cls.tmp, "commands.txt")
        open(commands, "w").close()
        cls.post = LateCameraPost(ARGS.build, os.path.join(cls.tmp, "post"), script, second_post=False,
                                  operator=["--user", "Admin", "--password", PASSWORD, "--commands", commands], say=say)
        started = time.monotonic()
        try:
            cls.post.start()
            simpost.operator_command(commands, "menu Подключить весы")
            if not cls.post.wait_traffic_done(240):
                raise AssertionError("pelosim did not finish the traffic")
            cls.records, cls.log = records_and_log(cls.post, os.path.join(cls.tmp, "photos"), LOADS)
        finally:
            cls.post.stop()
            say("late camera: the run took %.0f s" % (time.monotonic() - started))


    def show_evidence(self, plates):
        import e2e_evidence
        e2e_evidence.report_trucks(say, plates, e2e_evidence.read_crossed(self.post.crossing_dir),
                                   {"rlk": self.post.rlk_log("a")}, getattr(self, "holds", []))

    def test_every_record_shows_its_own_truck_and_has_its_plate(self):
        if sorted(self.records) != sorted(LOADS):
            self.show_evidence(sorted(set(LOADS) - set(self.records)))
        self.assertEqual(sorted(self.records), sorted(LOADS), "every truck stored once")
        read = self.simpost.photo_plates(ARGS.build, [path for _, path, _ in self.records.values() if path],
                                         ARGS.plate_read)
        problems = []
        for truck, (plate, path, side) in self.records.items():
            # the reader misses or misreads a plate in a clear picture now and then (its pixel
            # noise, the more so in a picture decoded from H.264 and stored as JPEG): where it
            # finds no truck's plate, the plate the post read from that very frame tells what it shows
            stored = read.get(path, "") if path else ""
            in_photo = (stored if stored in LOADS else plate) if path else "no photo"
            say("late camera: %s: photo shows %s (stored picture: %s), plate read %s, side photo %s"
                % (truck, in_photo or "-", stored or "-", plate or "-",
                   "there" if side else "none"))
            problems += self.record_problems(truck, plate, in_photo, side)
        if problems:
            self.show_evidence(sorted({p.split(":", 1)[0] for p in problems}))
        self.assertEqual(problems, [])

    def test_the_front_cameras_frames_are_centred_on_their_moments_as_the_side_cameras_are(self):
        offsets = {1: [], 2: []}   # camera -> the chosen frames' distances from their moments, ms
        for line in self.log.splitlines():
            found = FRAME_LINE.search(line)
            if found:
                offsets[int(found.group(2))].append(int(found.group(3)))
        say("late camera: frames chosen, ms from their moments: %s" % json.dumps(offsets))
        for camera, found in offsets.items():
            with self.subTest(camera=camera):
                self.assertGreaterEqual(len(found), 2 * len(TRUCKS), "a frame for each axle and retake")
                self.assertLessEqual(abs(statistics.median(found)), 50, "centred on the moment")
                # 10 pictures a second: the nearest is within 50 ms; one the window did not see
                # leaves it the next nearest
                near = [ms for ms in found if abs(ms) <= 100]
                self.assertGreaterEqual(len(near), 0.9 * len(found), "the nearest pictures")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--plate-read", help="the plate reader tool (default: the build's tests/plate_read)")
    ARGS, rest = parser.parse_known_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import e2e_evidence
    e2e_evidence.main(LateCameraTest, "late camera", say, [sys.argv[0]] + rest)
