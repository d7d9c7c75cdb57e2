"""The records a photo end-to-end test reads back from the simulated post's journal."""
import datetime
import json
import os
import re
import sqlite3
import threading
import time

# What a record's missing-photo line says when the capture server stood over the moment: its gap
# seen whole, frames that stopped before the axle, or the camera it marked without signal.
CAPTURE_SERVER_STOOD = ("в кадрах сервера видеозахвата перерыв", "сервер видеозахвата не давал её кадров с ",
                        "сервер видеозахвата считал камеру без видеосигнала")
MISSED_LINE = re.compile(r"ТС (\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}) записано без фото камеры (\d): (.*)$")


class CrossingWatch(threading.Thread):
    """Notes each truck's moments from crossing.txt as pelosim rolls it: plate -> the crossing."""

    def __init__(self, post):
        super().__init__(daemon=True)
        self.post = post
        self.seen = {}
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            crossing = self.post.crossing()
            if crossing:
                self.seen.setdefault(crossing["plate"], crossing)
            time.sleep(0.01)


def missed_photo_lines(log, seen, reach_ms):
    """truck -> {camera: the cause its missing-photo line gives}: each line goes to the truck of
    `seen` (plate -> crossing) whose arrival is nearest its moment, within reach_ms, else to "the
    moment ..." itself."""
    missed = {}
    for line in log.splitlines():
        found = MISSED_LINE.search(line)
        if not found:
            continue
        moment = datetime.datetime.strptime(found.group(1), "%d.%m.%Y %H:%M:%S.%f").timestamp() * 1000
        truck = min(seen, key=lambda p: abs(int(seen[p]["arrive_ms"]) - moment))
        if abs(int(seen[truck]["arrive_ms"]) - moment) > reach_ms:
            truck = "the moment " + found.group(1)
        missed.setdefault(truck, {})[int(found.group(2))] = found.group(3)
    return missed


def stored_records(journal, photos_dir, loads):
    """plate of the truck (by its axle loads, `loads`: plate -> the truck's loads) -> (the plate the
    post read, the front photo's file, written into photos_dir, or None, whether the side photo is
    there)."""
    db = sqlite3.connect("file:%s?mode=ro" % journal, uri=True, timeout=5)
    db.text_factory = bytes   # the post's texts are code page 1251
    try:
        rows = db.execute("SELECT j.id, m.axle_weight, ifnull(v.reg_number, ''), p.image, length(s.image) FROM journal j "
                          "JOIN measurement m ON m.id = j.measurement1_id "
                          "LEFT JOIN vehicle v ON v.id = j.automobile_id "
                          "LEFT JOIN photo p ON p.id = j.photo1_id "
                          "LEFT JOIN photo s ON s.id = j.photo2_id ORDER BY j.id").fetchall()
    finally:
        db.close()
    records = {}
    for record_id, weights, plate, image, side in rows:
        truck = next((p for p, l in loads.items() if json.loads(weights.decode()) == l), "record %d" % record_id)
        path = None
        if image:
            path = os.path.join(photos_dir, "%d.jpg" % record_id)
            with open(path, "wb") as f:
                f.write(bytes(image))
        records[truck] = (bytes(plate).decode("cp1251"), path, bool(side))
    return records


def records_and_log(post, photos_dir, loads, timeout=60):
    """Once the traffic is over: every truck's record as stored_records gives it (waiting up to
    `timeout` s for the last one to be saved) and post A's rlk.log."""
    os.makedirs(photos_dir, exist_ok=True)
    journal = os.path.join(post.folder_a, "database.db3")
    deadline = time.monotonic() + timeout
    records = {}
    while time.monotonic() < deadline and not all(t in records for t in loads):
        time.sleep(0.5)
        try:
            records = stored_records(journal, photos_dir, loads)
        except Exception:   # the journal written meanwhile
            records = {}
    with open(os.path.join(post.folder_a, "Log", "rlk.log"), encoding="utf-8", errors="replace") as f:
        return records, f.read()


def record_problems(truck, plate, in_photo, side):
    """What is wrong with a truck's record: its front photo shows another plate than its own
    (in_photo: the plate it shows, "" none), its plate was read as another, it has no side photo."""
    problems = []
    if in_photo != truck:
        problems.append("%s: its photo shows %s" % (truck, in_photo or "no plate"))
    if plate != truck:
        problems.append("%s: its plate was read as %r" % (truck, plate))
    if not side:
        problems.append("%s: no side photo" % truck)
    return problems
