"""What an end-to-end test leaves when it fails: its work folder (the post's journal and logs) is kept,
and for every truck it finds wrong it prints the post's log lines about that truck's photos and plate
beside its own timeline of holds (kills, stalls, pauses), so the cause is on the screen and on disk."""
import os
import re
import shutil
import sys
import time
import unittest

# "hh:mm:ss.zzz pid\tid  message": the post's log lines, local time
LOG_TIME = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) ")
# a vehicle's or photo's moment as the video window names it in its lines
NAMED_MOMENT = re.compile(r"(?:\d\d\.\d\d\.\d{4} )?(\d\d):(\d\d):(\d\d)\.(\d\d\d)")
ABOUT_PHOTOS = ("Видео", "фото", "Фото", "номер", "кадр", "камер", "FrameHost", "procbus", "стоял")


def read_crossed(folder):
    """The trucks pelosim rolled, in order: dicts of number, arrive_ms, plate, type, speed, loads."""
    rows = []
    try:
        with open(os.path.join(folder, "crossed.txt"), "rb") as f:
            text = f.read().decode("cp1251")
    except FileNotFoundError:
        return rows
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) < 6:
            continue
        rows.append({"number": int(parts[0]), "arrive_ms": int(parts[1]), "plate": parts[2], "type": parts[3],
                     "speed": float(parts[4]), "loads": [int(x) for x in parts[5].split()]})
    return rows


def day_ms(wall_ms):
    """Milliseconds since local midnight of a wall-clock time in ms."""
    t = time.localtime(wall_ms / 1000)
    return ((t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec) * 1000 + int(wall_ms % 1000)


def _ms(match):
    h, m, s, z = (int(g) for g in match.groups())
    return ((h * 60 + m) * 60 + s) * 1000 + z


def _near(a, b, room):
    """Times of day within room ms of each other, across midnight too."""
    d = abs(a - b) % 86400000
    return min(d, 86400000 - d) <= room


def lines_about(log_path, arrive_ms, after_ms=12000, moment_room_ms=1500):
    """The log's lines about the photos and plate of a truck that came at arrive_ms (wall ms): those
    written from 1 s before it came to after_ms after, and those naming a moment within
    moment_room_ms of its coming, whenever written (a vehicle's photo lines name its first axle)."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as e:
        return ["(no log: %s)" % e]
    came = day_ms(arrive_ms)
    found = []
    for line in text.splitlines():
        written = LOG_TIME.match(line)
        if not written or not any(word in line for word in ABOUT_PHOTOS):
            continue
        at = _ms(written)
        in_time = _near(at, came + (after_ms - 1000) / 2, (after_ms + 1000) / 2)
        named = any(_near(_ms(m), came, moment_room_ms) for m in NAMED_MOMENT.finditer(line[len(written.group(0)):]))
        if in_time or named:
            found.append(line)
    return found


def timeline(events, arrive_ms):
    """The test's own interventions ((wall ms, what)) relative to a truck's coming."""
    return ["%+8.1f s  %s" % ((when - arrive_ms) / 1000, what) for when, what in events]


def report_trucks(say, plates, crossed, logs, events, after_ms=12000):
    """Prints, for each plate of `plates`, its coming, the test's timeline and the lines of each log
    of `logs` (name -> path) about its photos and plate."""
    by_plate = {t["plate"]: t for t in crossed}
    for plate in plates:
        truck = by_plate.get(plate)
        if truck is None:
            say("evidence: %s was not rolled" % plate)
            continue
        arrive = truck["arrive_ms"]
        # lines written after the next truck came are that one's, unless they name this one's moment
        later = [t["arrive_ms"] - arrive for t in crossed if t["arrive_ms"] > arrive]
        span_ms = min([after_ms] + later)
        say("evidence: %s came at %s (truck %d)" % (plate, time.strftime("%H:%M:%S", time.localtime(arrive / 1000))
                                                    + ".%03d" % (arrive % 1000), truck["number"]))
        for line in timeline(events, arrive):
            say("evidence:   hold %s" % line)
        for name, path in logs.items():
            for line in lines_about(path, arrive, span_ms):
                say("evidence:   %s| %s" % (name, line))


def plates_of(problems):
    """The trucks named at the start of problem texts ("В524ХА13: ...")."""
    return sorted({p.split(":", 1)[0].split(" ", 1)[0] for p in problems})


def main(test_class, what, say, argv):
    """Runs the test module; removes the class's work folder (test_class.tmp) only when every test
    passed, else keeps it and says where (RLK_E2E_KEEP keeps it always)."""
    program = unittest.main(argv=argv, verbosity=2, exit=False)
    ok = program.result.wasSuccessful()
    tmp = getattr(test_class, "tmp", None)
    if tmp and os.path.isdir(tmp):
        if ok and not os.environ.get("RLK_E2E_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            say("%s: %s kept %s" % (what, "passed;" if ok else "FAILED:", tmp))
    sys.exit(0 if ok else 1)
