#!/usr/bin/env python3
"""What pelocal does with its arguments, seen from the command line: numbers read whole or
refused, errors that name their path and come before any output, the folder made when
missing, and the table printed back once the file is written.

usage: pelocal_check.py PATH_TO_PELOCAL
"""
import os
import subprocess
import sys
import tempfile

pelocal = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([pelocal, *args], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as folder:
    good = os.path.join(folder, 'new', 'sub', 'cal.bin')
    missing = os.path.join(folder, 'missing.bin')
    blocked = '/proc/self/no-such-folder/cal.bin'
    # (name, arguments, exit code, stdout, text that stderr holds, file that must not exist)
    cases = [
        ('a word as K', ['--out', missing, '--k', 'abc'], 2, '', '--k abc: not a number', missing),
        ('trailing junk in a point', ['--out', missing, '--k', '1', '--point', '30', '0.9x'], 2, '',
         '--point 30 0.9x: not two numbers', missing),
        ('a negative seed', ['--out', missing, '--seed', '-1', '--k', '1'], 2, '', '--seed -1', missing),
        ('six points', ['--out', missing, '--k', '1'] + ['--point', '1', '1'] * 6, 2, '', 'more than 5 points',
         missing),
        ('no K', ['--out', missing], 2, '', '--k K is needed', missing),
        ('a missing file shown', ['--show', missing], 1, '', missing + ': no calibration file', None),
        ('a folder that cannot be made', ['--out', blocked, '--k', '1'], 1, '',
         'cannot create the folder /proc/self/no-such-folder', None),
        ('a new folder and what was written', ['--out', good, '--seed', '7', '--k', '1.015', '--point', '30', '0.98',
                                               '--point', '60', '0.95'], 0,
         'wrote %s\nK 1.015\npoint 30 0.98\npoint 60 0.95\n' % good, '', None),
        ('the written file shown', ['--show', good], 0, 'K 1.015\npoint 30 0.98\npoint 60 0.95\n', '', None),
    ]
    for name, args, code, stdout, stderr_part, absent in cases:
        r = run(*args)
        if r.returncode != code or r.stdout != stdout or stderr_part not in r.stderr:
            failures.append('%s: exit %d, stdout %r, stderr %r' % (name, r.returncode, r.stdout, r.stderr))
        if absent and os.path.exists(absent):
            failures.append('%s: %s was written' % (name, absent))
    new_folder = os.path.dirname(good)
    if not os.path.isdir(new_folder) or os.stat(new_folder).st_mode & 0o777 != 0o755:
        failures.append('the new folder is missing or not 0755')

for f in failures:
    print('FAIL', f)
print('pelocal check:', 'ok' if not failures else '%d failure(s)' % len(failures))
sys.exit(1 if failures else 0)
