#!/usr/bin/env python3
"""The photo and the plate of a truck weighed while the post stalled: the simulated post
(tools/simpost) plays one script of twenty-five trucks, and while they cross one program or several
stand, each in its own way (see CASES):
- rlk's window thread is held 3 s (the scripted operator's "stall") while a truck close behind
  another comes, once 16 m behind, once coming into the front view only some 60 ms before its
  first axle: its axles are handled in a burst after the hold, and its photo is still the retake
  CameraDelay after its first axle, which shows it;
- the whole rlk is stopped (SIGSTOP) 3 s while a truck 16 m behind comes (and FrameHost half a
  second as rlk goes on), 12 s until just after such a close pair crossed, 12 s over a truck's
  first axle (longer than the capture server keeps frames), and 30 s over a pile of three close
  trucks (pelosrv holds the axles that rlk's full queue does not take, and sends them as rlk goes
  on: the stop is rlk's all the same);
- pelosrv is stopped 3 s while a close truck comes (its axles reach rlk late, in a burst), 10 s
  over a truck's first axle, and 10 s from just after the first axle of a truck whose second axle
  follows within CameraDelay: the retake made meanwhile is undone when that axle comes, and the
  photo keeps it, the frames of the first axle's own moment being no longer kept;
- rlk, pelosrv and FrameHost are stopped together 3 s just after a truck's first axle (before its
  second axle and its retake), and 10 s over another's;
- FrameHost alone is stopped 3 s over a truck's first axle, and some 9.5 s, longer than its signal
  timeout, until 0.7 s after another's: that truck's moment falls in the gap of the capture, and
  the first frame FrameHost captures as it goes on, further from the moment than the cameras'
  spacing of frames allows (a truck close behind could be in it), is no photo of it.

The scene camera draws each truck's plate in its front view, so every record's photo is checked by
reading the plate in the stored picture (tools/plate_read, the post's own plate reader over the
JPEG): it must be its own truck's, and so must the plate the post read, and the side view must be
there too (no camera is lost by a pause). The trucks whose frames were never captured or no longer
kept have no photo and no plate, and the log names the cause that was seen for each camera."""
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
PASSWORD = "Photo-Pause-7"
# The trucks: plate, type, axle loads (each truck's own, so that a record names its truck), speed,
# gap to the next truck.
TRUCKS = [
    ("А301ВС77", "T11", [4700, 8800], "45km/h", ""),
    ("Е402КХ50", "T11", [5100, 9100], "45km/h", "16m"),
    ("В503ОР50", "S11H3", [6200, 9700, 7300, 7400, 7200], "20km/h", ""),
    ("С111КС77", "T11", [5200, 8900], "45km/h", "1.26s"),
    ("У222МР77", "T11", [4800, 9200], "45km/h", ""),
    ("К705АМ77", "T11", [5300, 9300], "45km/h", "16m"),
    ("Н806ВЕ50", "S11H3", [6100, 9600, 7200, 7300, 7100], "20km/h", ""),
    ("М604ТУ99", "T11", [4900, 8600], "40km/h", "11s"),
    ("Р555ЕК77", "T11", [5700, 9600], "45km/h", "1.26s"),
    ("О666ХА77", "T11", [4400, 8500], "45km/h", ""),
    ("Т908СО99", "T11", [5500, 9500], "40km/h", "15s"),
    ("Р009ХК77", "T11", [4600, 8700], "40km/h", ""),
    ("К121МО77", "T11", [5800, 9800], "45km/h", "1.26s"),
    ("Н232ОС77", "T11", [4300, 8300], "45km/h", ""),
    ("М543ЕН77", "T11", [5600, 9000], "40km/h", "14s"),
    ("Е888КМ77", "T11", [5900, 9900], "40km/h", "10s"),
    ("В777ТА50", "T11", [4200, 8200], "40km/h", "14s"),
    ("Р432АВ50", "T11", [5000, 8800], "40km/h", "12s"),
    ("Х321ОК77", "T11", [5400, 9400], "20km/h", ""),
    ("А444МН77", "T11", [4500, 8400], "40km/h", "12s"),
    ("Т717КХ77", "T11", [5100, 9000], "45km/h", "14s"),     # its second axle 160 ms after the first
    ("О818РА50", "S11H3", [6300, 9800, 7400, 7300, 7200], "45km/h", "1.26s"),
    ("С919ТВ77", "S11H3", [6000, 9500, 7100, 7200, 7000], "45km/h", "1.26s"),
    ("К323ОР77", "T11", [5300, 8900], "45km/h", "40s"),
    ("Е121АК50", "T11", [4700, 8700], "40km/h", ""),
]
SPACINGS = {"Т717КХ77": "2.0"}
LOADS = {plate: loads for plate, _, loads, _, _ in TRUCKS}
SCRIPT = "# twenty-five trucks; the post stalls while some of them cross\nplatform 600\nseed 11\nvary 0\nstart 8s\ngap 9s\n" + \
    "".join(("%s %s %s %s %s %s" % (plate, kind, " ".join(map(str, loads)), SPACINGS.get(plate, ""), speed,
                                     gap)).rstrip() + "\n"
            for plate, kind, loads, speed, gap in TRUCKS)
# What each stall is, in the order the trucks come: (what stands, the truck, from this long after
# its first axle, for this long). "hold" is rlk's window thread; a list names the programs stopped
# together; "until" lets them go on at the second truck's moment instead of after a time.
CASES = [
    ("hold", "Е402КХ50", 1400, 3000),                  # while В503 comes 16 m behind
    ("hold", "С111КС77", 1400, 3000),                  # while У222 comes 1.26 s behind, just in view
    (["rlk"], "К705АМ77", 1400, 3000),                 # while Н806 comes; then FrameHost 0.5 s
    (["rlk"], "М604ТУ99", 1500, ("until", "Р555ЕК77", 2200)),   # ~12 s, over the close pair Р555, О666
    (["rlk"], "Т908СО99", -1500, 12000),               # longer than the frames are kept
    (["pelosrv"], "К121МО77", 1400, 3000),             # while Н232 comes 1.26 s behind
    (["pelosrv"], "М543ЕН77", -1500, 10000),
    (["rlk", "pelosrv", "FrameHost"], "Е888КМ77", 250, 3000),   # before its second axle and its retake are handled
    (["rlk", "pelosrv", "FrameHost"], "В777ТА50", -1500, 10000),
    (["FrameHost"], "Р432АВ50", -1500, 3000),
    (["FrameHost"], "Р432АВ50", 3500, ("until", "Х321ОК77", 700)),   # ~9.5 s, longer than its signal timeout
    (["pelosrv"], "Т717КХ77", 130, 10000),             # after its first axle, before its second
    # over the pile О818, С919, К323: its first ten axle messages fill rlk's queue, and pelosrv
    # holds the rest until rlk goes on
    (["rlk"], "О818РА50", -1500, 30000),
]
FRAMEHOST_AFTER_RLK_MS = 500   # in the 3 s pause of rlk alone, FrameHost stands as rlk goes on
CLOSE_BEHIND = ("У222МР77", "О666ХА77", "Н232ОС77")   # come into the front view just before their first axle
# The trucks stored without a photo, and the cause the log must give for each camera: what was
# seen when the photo was decided (the capture server's gap in its frames is seen whole, or as
# frames that stopped before the axle while the vehicle could wait no longer, or, when it went on
# with the scales server, as the camera it marked without signal as the axle came).
NO_PHOTO = {
    "Т908СО99": ("программа стояла",),
    "М543ЕН77": ("ось пришла от сервера весов с опозданием",),
    "В777ТА50": CAPTURE_SERVER_STOOD,
    "Р432АВ50": CAPTURE_SERVER_STOOD,
    # its moment in FrameHost's gap of 9.5 s: the first frame after it, 0.7 s after the axle, is
    # further than twice the cameras' spacing of frames (0.2 s), as is the last one before
    "Х321ОК77": CAPTURE_SERVER_STOOD,
    "О818РА50": ("программа стояла",),
    "С919ТВ77": ("программа стояла",),
    "К323ОР77": ("программа стояла",),
}


def say(text):
    print(text, flush=True)


class PhotoAfterAPause(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(ARGS.source, "tools", "simpost"))
        import simpost
        cls.simpost = simpost
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from photo_records import record_problems, records_and_log
        cls.records_and_log = staticmethod(records_and_log)
        cls.record_problems = staticmethod(record_problems)
        cls.tmp = tempfile.mkdtemp(prefix="rlk-photo-pause-")
        cls.script = os.path.join(cls.tmp, "trucks.txt")
        with open(cls.script, "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        cls.commands = os.path.join(cls.tmp, "commands.txt")
        open(cls.commands, "w").close()
        cls.post = simpost.SimulatedPost(ARGS.build, os.path.join(cls.tmp, "post"), cls.script, second_post=False,
                                         operator=["--user", "Admin", "--password", PASSWORD, "--commands",
                                                   cls.commands], say=say)
        cls.watch = CrossingWatch(cls.post)
        cls.stalls = []
        cls.holds = []              # (wall ms, what) of each stand begun
        started = time.monotonic()
        try:
            cls.post.start()
            cls.watch.start()
            cls.command("menu Подключить весы")
            for what, plate, after_ms, length in CASES:
                cls.stall(what, plate, after_ms, length)
            if not cls.post.wait_traffic_done(240):
                raise AssertionError("pelosim did not finish the traffic")
            cls.records, cls.log = cls.records_and_log(cls.post, os.path.join(cls.tmp, "photos"), LOADS)
        finally:
            cls.watch.done.set()
            cls.post.stop()
            say("photo pause: the run took %.0f s" % (time.monotonic() - started))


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
            time.sleep(0.01)
        time.sleep(max(0.0, (int(crossing["arrive_ms"]) + after_ms - time.time() * 1000) / 1000))

    @classmethod
    def stall(cls, what, plate, after_ms, length):
        cls.wait_for(plate, after_ms)
        started = time.monotonic()
        began_ms = time.time() * 1000
        if what == "hold":
            result = cls.command("stall %d" % length)
            text = "rlk's window thread held (%s)" % result
        else:
            pids = cls.post.pids()
            stopped = [pids[name] for name in what]
            for pid in stopped:
                os.kill(pid, signal.SIGSTOP)
            try:
                if isinstance(length, tuple):
                    cls.wait_for(length[1], length[2])
                else:
                    time.sleep(length / 1000)
                if what == ["rlk"] and length == 3000:
                    # the stall moves on to the capture server, as on a loaded machine
                    os.kill(pids["FrameHost"], signal.SIGSTOP)
                    os.kill(stopped.pop(0), signal.SIGCONT)
                    time.sleep(FRAMEHOST_AFTER_RLK_MS / 1000)
                    stopped.append(pids["FrameHost"])
            finally:
                for pid in stopped:
                    os.kill(pid, signal.SIGCONT)
            text = "+".join(what) + " stopped"
        took_ms = (time.monotonic() - started) * 1000
        cls.stalls.append((what, plate, after_ms, took_ms))
        cls.holds.append((began_ms, "%s for %.1f s" % (text, took_ms / 1000)))
        say("photo pause: %s %.1f s from %d ms after %s's first axle%s"
            % (text, took_ms / 1000, after_ms, plate,
               ", until %d ms after %s's" % (length[2], length[1]) if isinstance(length, tuple) else ""))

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
            in_photo = read.get(path, "no photo") if path else "no photo"
            say("photo pause: %s: photo shows %s, plate read %s, side photo %s"
                % (truck, in_photo or "-", plate or "-", "there" if side else "none"))
            if truck in NO_PHOTO:
                continue
            problems += self.record_problems(truck, plate, in_photo, side)
        if problems:
            self.show_evidence(sorted({p.split(":", 1)[0] for p in problems}))
        self.assertEqual(problems, [])

    def test_a_truck_whose_frames_are_not_there_has_no_photo_and_the_log_says_why(self):
        missed = missed_photo_lines(self.log, self.watch.seen, 1500)   # truck -> {camera: cause}
        say("photo pause: lines of photos without a frame: %s" % json.dumps(missed, ensure_ascii=False, indent=1))
        self.assertEqual(sorted(missed), sorted(NO_PHOTO), "the trucks stored without a photo")
        for truck, causes in NO_PHOTO.items():
            with self.subTest(truck=truck):
                plate, path, side = self.records[truck]
                self.assertIsNone(path, "no picture of another moment")
                self.assertFalse(side, "no side picture of another moment")
                self.assertEqual(plate, "", "no plate of another moment")
                self.assertEqual(sorted(missed[truck]), [1, 2])
                for camera, why in missed[truck].items():
                    self.assertTrue(any(cause in why for cause in causes), "camera %d: %s" % (camera, why))

    def test_the_stalls_lasted_as_planned_and_the_close_trucks_came_into_view_just_before_their_axles(self):
        for what, plate, after_ms, took_ms in self.stalls:
            planned = next(length for w, p, a, length in CASES if (w, p, a) == (what, plate, after_ms))
            low = 11000 if isinstance(planned, tuple) and plate == "М604ТУ99" else \
                8500 if isinstance(planned, tuple) else planned
            self.assertGreaterEqual(took_ms, low, "%s over %s" % (what, plate))
        for truck in CLOSE_BEHIND:
            crossing = self.watch.seen[truck]
            self.assertLess(int(crossing["arrive_ms"]) - int(crossing["in_view_ms"]), 150, truck)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--plate-read", help="the plate reader tool (default: the build's tests/plate_read)")
    ARGS, rest = parser.parse_known_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import e2e_evidence
    e2e_evidence.main(PhotoAfterAPause, "photo pause", say, [sys.argv[0]] + rest)
