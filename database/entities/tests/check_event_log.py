#!/usr/bin/env python3
"""Independent check of the work-shift and event-log row hashes of a journal database.

Rebuilds each row's hashed text from the stored columns by the rule the program follows and
compares the MD5 with the stored hash. Usage: check_event_log.py DATABASE PREFIX
Prints "sessions=N events=M" and exits 0 when every row verifies; else names the bad rows
and exits 1.
"""
import hashlib
import sqlite3
import sys


def text(value):
    """A stored column as the bytes the program reads: NULL is empty, numbers in decimal."""
    if value is None:
        return b""
    if isinstance(value, bytes):
        return value
    return str(value).encode("ascii")


def redate(value, between):
    """b"YYYY-MM-DD HH:NN:SS" as b"YYYY.MM.DD" + between + b"HH:NN:SS"."""
    date, time = value.split(b" ")
    return date.replace(b"-", b".") + between + time


def md5(data):
    return hashlib.md5(data).hexdigest().encode("ascii")


def main():
    path, prefix = sys.argv[1], sys.argv[2].encode("cp1251")
    con = sqlite3.connect(path)
    con.text_factory = bytes
    bad = []
    sessions = 0
    for row in con.execute(
            "SELECT id, begin_time, end_time, user_id, random, end_cause, time_total, time_scales,"
            " time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement,"
            " cnt_axle, cnt_scales_conn, hash FROM session ORDER BY id"):
        sessions += 1
        data = prefix + text(row[0]) + redate(row[1], b"") + redate(row[2], b"")
        data += b"".join(text(v) for v in row[3:16])
        if md5(data) != row[16]:
            bad.append("session %d" % row[0])
    events = 0
    for row in con.execute(
            "SELECT id, event_id, time_stamp, session_id, user_id, details, hash FROM slog ORDER BY id"):
        events += 1
        data = prefix + text(row[0]) + text(row[1]) + redate(row[2], b" ") + text(row[3]) + text(row[4]) + text(row[5])
        if md5(data) != row[6]:
            bad.append("slog %d" % row[0])
    print("sessions=%d events=%d" % (sessions, events))
    if bad:
        print("bad: " + ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
