#!/usr/bin/env python3
"""Independent recount of the event-log integrity statistics of a journal database.

For the slog and session tables: rows whose stored hash differs from the recomputed one (a NULL
hash always differs) and ids missing from the sequence 1..last. Usage:
integrity_counts.py DATABASE PREFIX. Prints one line:
"bad_events=N missing_events=N bad_shifts=N missing_shifts=N damaged_events=ID,.. damaged_shifts=ID,.."
"""
import sqlite3
import sys

from check_event_log import md5, redate, text


def session_data(prefix, row):
    return prefix + text(row[0]) + redate(row[1], b"") + redate(row[2], b"") + b"".join(text(v) for v in row[3:16])


def event_data(prefix, row):
    return prefix + text(row[0]) + text(row[1]) + redate(row[2], b" ") + text(row[3]) + text(row[4]) + text(row[5])


def count(con, sql, data, prefix):
    bad, missing, previous = [], 0, 0
    for row in con.execute(sql):
        missing += row[0] - previous - 1
        if md5(data(prefix, row)) != row[-1]:
            bad.append(row[0])
        previous = row[0]
    return bad, missing


def main():
    path, prefix = sys.argv[1], sys.argv[2].encode("cp1251")
    con = sqlite3.connect(path)
    con.text_factory = bytes
    bad_events, missing_events = count(
        con, "SELECT id, event_id, time_stamp, session_id, user_id, details, hash FROM slog ORDER BY id",
        event_data, prefix)
    bad_shifts, missing_shifts = count(
        con, "SELECT id, begin_time, end_time, user_id, random, end_cause, time_total, time_scales,"
        " time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement,"
        " cnt_axle, cnt_scales_conn, hash FROM session ORDER BY id", session_data, prefix)
    print("bad_events=%d missing_events=%d bad_shifts=%d missing_shifts=%d damaged_events=%s damaged_shifts=%s" % (
        len(bad_events), missing_events, len(bad_shifts), missing_shifts,
        ",".join(map(str, bad_events)), ",".join(map(str, bad_shifts))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
