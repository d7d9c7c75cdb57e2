#!/usr/bin/env python3
"""The photo of a truck weighed while rlk was stopped as a whole: the simulated post (tools/simpost)
plays four trucks twice, once as they come and once with the whole rlk process stopped (SIGSTOP)
for 3 s from after a truck's first axle until the slow truck close behind it has come.

The pause starts while the camera still shows the truck ahead, less than a second before the slow
truck's first axle. As rlk goes on, FrameHost is stopped for a moment (a stall moving from one
process to another, as on a loaded machine), so rlk handles the slow truck's axles holding a
frame that is near them but shows the truck ahead, and the next frame comes only out of the
photo's reach.

The scene camera draws each truck's plate in its front view, so a record's front photo shows its
own truck when it matches that truck's photo of the run without the pause (and not the photo of
the truck before it). Photos are compared as pictures: djpeg decodes them, the largest difference
of a 16 x 16 block tells a truck from another (the camera's noise stays far below it)."""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

ARGS = None
PASSWORD = "Photo-Pause-7"
# The pause: from PAUSE_AFTER_MS after the first truck's first axle until after the second truck
# came. The truck behind comes into view 1500 ms after the first one's axle and reaches the
# platform 2016 ms after it (the script below, without variation).
PAUSED, BEHIND = "Е402КХ50", "В503ОР50"
PAUSE_AFTER_MS, PAUSE_MS = 1400, 3000
FRAMEHOST_LATER_MS = 500   # FrameHost is stopped as rlk goes on, for this long
SCRIPT = """# four trucks; rlk is stopped while the second and the slow one close behind it come
platform 600
seed 11
vary 0
start 8s
gap 6s
А301ВС77   T11     4700 8800                      45km/h
Е402КХ50   T11     5100 9100                      45km/h   16m
В503ОР50   S11H3   6200 9700 7300 7400 7200       20km/h
М604ТУ99   T11     4900 8600                      40km/h
"""
LOADS = {"А301ВС77": [4700, 8800], "Е402КХ50": [5100, 9100], "В503ОР50": [6200, 9700, 7300, 7400, 7200],
         "М604ТУ99": [4900, 8600]}


def say(text):
    print(text, flush=True)


def front_photos(journal):
    """Truck (by its axle loads) -> its record's front photo as a grey picture (numpy array)."""
    import sqlite3
    db = sqlite3.connect("file:%s?mode=ro" % journal, uri=True, timeout=5)
    try:
        rows = db.execute("SELECT m.axle_weight, p.image FROM journal j JOIN measurement m ON m.id = j.measurement1_id "
                          "JOIN photo p ON p.id = j.photo1_id ORDER BY j.id").fetchall()
    finally:
        db.close()
    photos = {}
    for weights, image in rows:
        plate = next((p for p, loads in LOADS.items() if json.loads(weights) == loads), None)
        ppm = subprocess.run(["djpeg", "-grayscale", "-pnm"], input=bytes(image), capture_output=True, check=True).stdout
        header = ppm.split(b"\n", 3)   # P5, width height, max, pixels
        width, height = (int(x) for x in header[1].split())
        photos[plate] = numpy.frombuffer(header[3], dtype=numpy.uint8).reshape(height, width).astype(numpy.int16)
    return photos


def block_difference(a, b, size=16):
    """The largest mean difference of a size x size block between two pictures of one size."""
    if a.shape != b.shape:
        return 255.0
    h, w = (a.shape[0] // size) * size, (a.shape[1] // size) * size
    diff = numpy.abs(a[:h, :w] - b[:h, :w]).reshape(h // size, size, w // size, size)
    return float(diff.mean(axis=(1, 3)).max())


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
        cls.photos = {}
        for paused in (False, True):
            cls.photos[paused] = cls.run_post(paused)

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("RLK_E2E_KEEP"):
            say("photo pause: kept %s" % cls.tmp)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def run_post(cls, paused):
        name = "paused" if paused else "free"
        commands = os.path.join(cls.tmp, "commands-%s.txt" % name)
        open(commands, "w").close()
        post = cls.simpost.SimulatedPost(ARGS.build, os.path.join(cls.tmp, name), cls.script, second_post=False,
                                         operator=["--user", "Admin", "--password", PASSWORD, "--commands", commands],
                                         say=say)
        try:
            post.start()
            with open(commands, "a", encoding="utf-8") as f:
                f.write("menu Подключить весы\n")
            if paused:
                cls.pause_rlk(post)
            if not post.wait_traffic_done(180):
                raise AssertionError("%s run: pelosim did not finish the traffic" % name)
            journal = os.path.join(post.folder_a, "database.db3")
            deadline = time.monotonic() + 60
            photos = {}
            while time.monotonic() < deadline:
                try:
                    photos = front_photos(journal)
                except Exception:
                    photos = {}
                if len(photos) >= len(LOADS):
                    break
                time.sleep(0.5)
            return photos
        finally:
            post.stop()

    @staticmethod
    def pause_rlk(post):
        deadline = time.monotonic() + 120
        while True:
            crossing = post.crossing()
            if crossing and crossing["plate"] == PAUSED:
                break
            if time.monotonic() > deadline:
                raise AssertionError("pelosim did not roll " + PAUSED)
            time.sleep(0.02)
        time.sleep(max(0.0, (int(crossing["arrive_ms"]) + PAUSE_AFTER_MS - time.time() * 1000) / 1000))
        pids = post.pids()
        os.kill(pids["rlk"], signal.SIGSTOP)
        stopped = [pids["rlk"]]
        try:
            time.sleep(PAUSE_MS / 1000)
            os.kill(pids["FrameHost"], signal.SIGSTOP)
            stopped.append(pids["FrameHost"])
            os.kill(stopped.pop(0), signal.SIGCONT)
            time.sleep(FRAMEHOST_LATER_MS / 1000)
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        say("photo pause: rlk (pid %d) was stopped for %d ms from %d ms after %s's first axle, then FrameHost for %d ms"
            % (pids["rlk"], PAUSE_MS, PAUSE_AFTER_MS, PAUSED, FRAMEHOST_LATER_MS))

    def test_each_record_shows_its_own_truck_as_without_the_pause(self):
        free, paused = self.photos[False], self.photos[True]
        self.assertEqual(sorted(free), sorted(LOADS), "every truck stored with its photo in the run without a pause")
        self.assertEqual(sorted(paused), sorted(LOADS), "and in the run with it")
        plates = list(LOADS)
        for i, plate in enumerate(plates):
            same = block_difference(paused[plate], free[plate])
            say("photo pause: %s differs from its photo without the pause by %.1f, from the truck before's by %s"
                % (plate, same, "%.1f" % block_difference(paused[plate], free[plates[i - 1]]) if i > 0 else "-"))
            self.assertLess(same, 15, "%s: its photo after the pause is not the picture of its own truck" % plate)
            if i > 0:
                before = block_difference(paused[plate], free[plates[i - 1]])
                self.assertGreater(before, 30, "%s: the photo tells it from the truck before it" % plate)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
