#!/usr/bin/env python3
"""The photo and the plate of a truck that crossed while the whole post stood: the simulated post
(tools/simpost) plays pairs of trucks, the second 1.27 s behind the first, and rlk, pelosrv and
FrameHost are stopped together (SIGSTOP):
- for 10 s from 400 or 800 ms after the first truck's first axle: the second truck's moment falls
  in the gap of the capture, and the last frame before the gap, a second or half a second before
  its axle, shows the truck before it;
- for 10 s from 1170 ms after the first truck's first axle, about 100 ms before the second's: the
  last frame before the gap is as near the second's axle as the cameras' spacing of frames allows,
  yet shows the truck before it (a truck comes into the front view only about 60 ms before its
  axle);
- from 1.5 s before a first truck's first axle until 0.7 s after it: that truck's moment falls in
  the gap, and the first frame after the gap, within a second of its axle, may show the truck
  behind it.
Neither frame is the photo of the truck in the gap.

Every truck's record outside a gap must show its own truck and have its plate; every record of a
truck in a gap has no photo, side photo or plate, and the log says the capture server gave no frames
of that moment. The trucks' plates are read in the stored pictures by the post's own reader
(tools/plate_read)."""
import argparse
import json
import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from photo_records import CAPTURE_SERVER_STOOD, CrossingWatch, missed_photo_lines  # noqa: E402

ARGS = None
PASSWORD = "Photo-Gap-7"
# (the first truck, the second 1.27 s behind it (0.97 s after the first's second axle at 45 km/h),
# the whole post stopped from this long after the first truck's first axle, until this long after
# it or, with None, for STOP_MS)
PAIRS = [("К201МО77", "Н202ОС77", 400, None), ("Р301ЕК77", "О302ХА77", 800, None), ("Т401СО99", "Е402КМ77", 400, None),
         ("М601АВ77", "С602ТК77", -1500, 700), ("У701КА77", "Х702ВО77", 1170, None)]
TRUCKS = [("А101ВС77", "T11", [4700, 8800], "45km/h", "14s")]
for first, second, _, _ in PAIRS:
    TRUCKS += [(first, "T11", [5100 + 100 * len(TRUCKS), 9100], "45km/h", "0.97s"),
               (second, "T11", [5200 + 100 * len(TRUCKS), 8900], "45km/h", "16s")]
TRUCKS.append(("В501ОР50", "T11", [6200, 9700], "45km/h", ""))
LOADS = {plate: loads for plate, _, loads, _, _ in TRUCKS}
SCRIPT = "# pairs of trucks 1.27 s apart; the whole post stands over one of them\nplatform 600\nseed 23\nvary 0\n" + \
    "start 8s\ngap 9s\n" + "".join(("%s %s %s %s %s" % (plate, kind, " ".join(map(str, loads)), speed, gap)).rstrip() +
                                   "\n" for plate, kind, loads, speed, gap in TRUCKS)
STOP_MS = 10000


def in_gap(pair):
    """The truck of a pair whose moment falls in the gap: the second behind a stop of STOP_MS, the
    first under a stop that ends after its first axle."""
    first, second, _, until_ms = pair
    return second if until_ms is None else first


def say(text):
    print(text, flush=True)


class PhotoInACaptureGap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(ARGS.source, "tools", "simpost"))
        import simpost
        cls.simpost = simpost
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from photo_records import record_problems, records_and_log
        cls.record_problems = staticmethod(record_problems)
        cls.tmp = tempfile.mkdtemp(prefix="rlk-photo-gap-")
        script = os.path.join(cls.tmp, "trucks.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        commands = os.path.join(cls.tmp, "commands.txt")
        open(commands, "w").close()
        cls.post = simpost.SimulatedPost(ARGS.build, os.path.join(cls.tmp, "post"), script, second_post=False,
                                         operator=["--user", "Admin", "--password", PASSWORD, "--commands",
                                                   commands], say=say)
        cls.watch = CrossingWatch(cls.post)
        cls.holds = []   # (wall ms, what) of each stop
        cls.stops = {}   # the truck in the gap -> (wall ms the stop began, ended)
        started = time.monotonic()
        try:
            cls.post.start()
            cls.watch.start()
            simpost.operator_command(commands, "menu Подключить весы")
            for pair in PAIRS:
                cls.stop_all(pair)
            if not cls.post.wait_traffic_done(240):
                raise AssertionError("pelosim did not finish the traffic")
            cls.records, cls.log = records_and_log(cls.post, os.path.join(cls.tmp, "photos"), LOADS)
        finally:
            cls.watch.done.set()
            cls.post.stop()
            say("photo gap: the run took %.0f s" % (time.monotonic() - started))

    @classmethod
    def arrival(cls, plate):
        """The crossing of `plate` once pelosim rolls it."""
        deadline = time.monotonic() + 180
        while True:
            crossing = cls.post.crossing()
            if crossing and crossing["plate"] == plate:
                return crossing
            if time.monotonic() > deadline:
                raise AssertionError("pelosim did not roll " + plate)
            time.sleep(0.01)

    @classmethod
    def stop_all(cls, pair):
        """rlk, pelosrv and FrameHost stopped together from after_ms after the first truck's first axle,
        STOP_MS long or until until_ms after that axle."""
        first, _, after_ms, until_ms = pair
        arrive_ms = int(cls.arrival(first)["arrive_ms"])
        time.sleep(max(0.0, (arrive_ms + after_ms - time.time() * 1000) / 1000))
        pids = cls.post.pids()
        stopped = [pids[name] for name in ("rlk", "pelosrv", "FrameHost")]
        began_ms = time.time() * 1000
        try:
            for pid in stopped:
                os.kill(pid, signal.SIGSTOP)
            end_ms = arrive_ms + until_ms if until_ms is not None else began_ms + STOP_MS
            time.sleep(max(0.0, (end_ms - time.time() * 1000) / 1000))
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        ended_ms = time.time() * 1000
        cls.stops[in_gap(pair)] = (began_ms, ended_ms)
        cls.holds.append((began_ms, "rlk+pelosrv+FrameHost stopped for %.1f s" % ((ended_ms - began_ms) / 1000)))
        say("photo gap: the whole post stopped %.1f s from %d ms after %s's first axle (%d ms late)"
            % ((ended_ms - began_ms) / 1000, after_ms, first, began_ms - arrive_ms - after_ms))

    def show_evidence(self, plates):
        import e2e_evidence
        e2e_evidence.report_trucks(say, plates, e2e_evidence.read_crossed(self.post.crossing_dir),
                                   {"rlk": self.post.rlk_log("a")}, self.holds)

    def test_no_record_holds_another_trucks_photo_or_plate(self):
        self.assertEqual(sorted(self.records), sorted(LOADS), "every truck stored once")
        read = self.simpost.photo_plates(ARGS.build, [path for _, path, _ in self.records.values() if path],
                                         ARGS.plate_read)
        missed = missed_photo_lines(self.log, self.watch.seen, 600)
        say("photo gap: lines of photos without a frame: %s" % json.dumps(missed, ensure_ascii=False, indent=1))
        gaps = {in_gap(pair) for pair in PAIRS}
        problems = []
        for truck, (plate, path, side) in self.records.items():
            in_photo = read.get(path, "no photo") if path else "no photo"
            say("photo gap: %s: photo shows %s, plate read %s, side photo %s"
                % (truck, in_photo or "-", plate or "-", "there" if side else "none"))
            if truck in gaps:
                # in the gap, further from either end than the cameras' spacing allows: no photo, no
                # plate, and the line says the capture server gave no frame then
                if path or plate or side:
                    problems.append("%s: in the gap, yet a photo showing %s, plate %r, side photo %s"
                                    % (truck, in_photo if path else "-", plate, side))
                causes = missed.get(truck, {})
                if sorted(causes) != [1, 2] or not all(any(c in why for c in CAPTURE_SERVER_STOOD)
                                                      for why in causes.values()):
                    problems.append("%s: the lines of its missing photos: %s" % (truck, causes))
                continue
            problems += self.record_problems(truck, plate, in_photo, side)
        if problems:
            self.show_evidence(sorted({p.split(":", 1)[0] for p in problems}))
        self.assertEqual(problems, [])

    def test_the_trucks_crossed_in_the_gaps(self):
        for pair in PAIRS:
            truck = in_gap(pair)
            began_ms, ended_ms = self.stops[truck]
            arrive_ms = int(self.watch.seen[truck]["arrive_ms"])
            # further from either end than twice the cameras' spacing of frames (200 ms) and a frame
            # the capture server had under way as it stopped or went on (100 ms); after the gap also
            # from the retake CameraDelay (200 ms) after the axle; a stop just before the axle
            # leaves the last frame before it within the spacing's reach
            if pair[2] > 1000:
                self.assertGreater(arrive_ms - began_ms, 0, truck)
                self.assertLess(arrive_ms - began_ms, 200, truck)
            else:
                self.assertGreater(arrive_ms - began_ms, 300, truck)
            self.assertGreater(ended_ms - arrive_ms, 500, truck)
            if pair[3] is None:
                self.assertLess(arrive_ms - began_ms, 1000, truck)   # the frame before it within reach
            else:
                self.assertLess(ended_ms - arrive_ms, 1000, truck)   # the frame after it within reach


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--plate-read", help="the plate reader tool (default: the build's tests/plate_read)")
    ARGS, rest = parser.parse_known_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import e2e_evidence
    e2e_evidence.main(PhotoInACaptureGap, "photo gap", say, [sys.argv[0]] + rest)
