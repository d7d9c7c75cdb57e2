#!/usr/bin/env python3
"""An outside check of the scales line codec: its own CRC, stuffing and layouts, written
apart from the C++ codec and the simulator. It checks the known frames and then plays the
server's side of one exchange against pelosim over a real pseudo-terminal.

It also writes a calibration file by its own rules (xorshift32 scrambling, the check sum of
the plain payload) for pelocal to read, and reads one that pelocal wrote.

usage: codec_check.py PATH_TO_PELOSIM PATH_TO_PELOCAL
"""
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stuff(plain):
    out, h2, h1 = [], 0, 0
    for b in plain:
        if h2 == 0x55 and h1 == 0xAA and b in (0xA5, 0xDB, 0xCC):
            out += [0xCC, {0xA5: 0, 0xDB: 1, 0xCC: 2}[b]]
        else:
            out.append(b)
        h2, h1 = h1, b
    return out


def frame(data, dest, src):
    plain = list(struct.pack('<HHH', dest, src, len(data))) + list(data)
    plain += list(struct.pack('<H', crc16_modbus(bytes(data))))
    return bytes([0x55, 0xAA, 0xDB] + stuff(plain))


def hexbytes(text):
    return bytes.fromhex(text.replace(' ', ''))


failures = []


def check(what, got, want):
    if got != want:
        failures.append('%s: got %r, want %r' % (what, got, want))


check('crc check value', crc16_modbus(b'123456789'), 0x4B37)
prefix = '55 AA DB 0A 00 00 00 01 00 '
for code, tail in [(1, '01 7E 80'), (100, '64 BE AB'), (3, '03 FF 41'), (4, '04 BE 83'),
                   (5, '05 7F 43'), (6, '06 3F 42'), (9, '09 7F 46')]:
    check('command %d' % code, frame([code], 10, 0), hexbytes(prefix + tail))
check('stuffed data', frame([0x55, 0xAA, 0xA5], 10, 0),
      hexbytes('55 AA DB 0A 00 00 00 03 00 55 AA CC 00 DF 0B'))
reply = [2, 5, 0] + list(struct.pack('<dHHddBB', 8123.4, 1500, 300, 0.0, 0.0, 1, 0))
golden_reply = hexbytes('55 AA DB 00 00 0A 00 21 00 02 05 00 66 66 66 66 66 BB BF 40 DC 05 2C 01'
                        + ' 00' * 16 + ' 01 00 58 FF')
check('dynamic reply', frame(reply, 0, 10), golden_reply)


class Line:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def byte(self, timeout=1.0):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            raise TimeoutError('no byte from the simulator')
        return os.read(self.fd, 1)[0]

    def send(self, data):
        os.write(self.fd, data)

    def silent(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        return not r

    def read_frame(self):
        state = 0
        self.raw = []
        while state != 3:
            b = self.byte()
            state = {0x55: 1}.get(b, 2 if (b == 0xAA and state == 1) else
                                  3 if (b == 0xDB and state == 2) else 0)
        self.raw = [0x55, 0xAA, 0xDB]
        h2, h1 = 0, 0

        def unstuffed():
            nonlocal h2, h1
            b = self.byte()
            self.raw.append(b)
            if b == 0xCC and h2 == 0x55 and h1 == 0xAA:
                h2 = h1 = 0
                i = self.byte()
                self.raw.append(i)
                return {0: 0xA5, 1: 0xDB, 2: 0xCC}[i]
            h2, h1 = h1, b
            return b
        head = bytes(unstuffed() for _ in range(6))
        dest, src, length = struct.unpack('<HHH', head)
        data = bytes(unstuffed() for _ in range(length))
        crc = struct.unpack('<H', bytes([unstuffed(), unstuffed()]))[0]
        return dest, src, data, crc

    def command(self, code, what):
        self.send(frame([code], 10, 0))
        check('ack of ' + what, self.byte(), 0x0F)

    def poll(self, what):
        """GET_STATE, its reply read and acknowledged."""
        self.command(1, what)
        reply = self.read_frame()
        self.send(bytes([0x0F]))
        return reply


with tempfile.TemporaryDirectory() as folder:
    link = os.path.join(folder, 'scales')
    script = os.path.join(folder, 'script')
    with open(script, 'w') as f:
        # the second axle's T1 and T2 put 55 AA A5 into the reply: the device must escape it
        f.write('regime 2\nat 0 axle 8123.4 1500 300 1\nat 0 axle 1000 43605 421 2\n')
    sim = subprocess.Popen([sys.argv[1], '--link', link, '--script', script, '--seconds', '20'],
                           stdout=subprocess.PIPE, text=True)
    try:
        check('simulator start', sim.stdout.readline().strip(), 'ready')
        time.sleep(0.05)   # the scripted axle is queued at 0 ms on the simulator's thread
        line = Line(link)
        dest, src, data, crc = line.poll('GET_STATE')
        check('reply addresses', (dest, src), (0, 10))
        check('reply crc', crc, crc16_modbus(data))
        check('reply length', len(data), 33)
        regime, event, _, weight, t1, t2, _, _, flags, _ = struct.unpack('<BBBdHHddBB', data)
        check('reply fields', (regime, event, weight, t1, t2, flags), (2, 5, 8123.4, 1500, 300, 1))
        line.command(100, 'ACK_EVENT')
        _, _, data, _ = line.poll('second GET_STATE')
        second = [2, 5, 0] + list(struct.pack('<dHHddBB', 1000.0, 43605, 421, 0.0, 0.0, 2, 0))
        check('next axle after ACK_EVENT', data, bytes(second))
        check('reply stuffed on the line', bytes(line.raw), frame(second, 0, 10))
        check('escape in the reply', bytes([0x55, 0xAA, 0xCC, 0x00]) in bytes(line.raw), True)
        line.command(100, 'second ACK_EVENT')
        _, _, data, _ = line.poll('third GET_STATE')
        check('event cleared by ACK_EVENT', data[1], 0)
        # the device unstuffs what it receives: data 55 AA A5, and a CRC low byte DB after 55 AA
        line.send(frame([0x55, 0xAA, 0xA5], 10, 0))
        check('stuffed data received', line.byte(), 0x0F)
        border = next(d for d in ([x & 0xFF, x >> 8, 0x55, 0xAA] for x in range(65536))
                      if crc16_modbus(bytes(d)) & 0xFF == 0xDB)
        wire = frame(border, 10, 0)
        check('escape across the CRC border', wire[-5:-1], bytes([0x55, 0xAA, 0xCC, 0x01]))
        line.send(wire)
        check('stuffed CRC received', line.byte(), 0x0F)
        # a frame for another address gets no answer at all
        line.send(frame([1], 5, 0))
        check('no answer to another address', line.silent(0.3), True)
        bad = bytearray(frame([1], 10, 0))
        bad[-1], bad[-2] = bad[-2], bad[-1]
        line.send(bytes(bad))
        check('CRC high byte first', line.byte(), 0xF0)
    except Exception as e:   # a hang or a broken frame is a failure, not a crash of the check
        failures.append('exchange: %r' % e)
    finally:
        sim.terminate()
        sim.wait()


def xorshift_bytes(seed, count):
    x = seed or 0x9E3779B9
    for _ in range(count):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        yield x & 0xFF


def calibration_value(seed, k, points):
    points = points + [(-1.0, -1.0)] * (5 - len(points))
    payload = struct.pack('<d', k) + b''.join(struct.pack('<dd', s, c) for s, c in points) + bytes(8)
    scrambled = bytes(b ^ r for b, r in zip(payload, xorshift_bytes(seed, len(payload))))
    return struct.pack('<IHH', seed, crc16_modbus(payload), 0) + scrambled


with tempfile.TemporaryDirectory() as folder:
    mine = os.path.join(folder, 'mine.bin')
    with open(mine, 'wb') as f:
        f.write(calibration_value(0xC0FFEE, 1.015, [(60.0, 0.95), (30.0, 0.98), (20.0, -0.5)]))
    os.chmod(mine, 0o644)
    shown = subprocess.run([sys.argv[2], '--show', mine], capture_output=True, text=True)
    check('pelocal reads a python-written file', shown.stdout.split('\n'),
          ['K 1.015', 'point 30 0.98', 'point 60 0.95', ''])
    theirs = os.path.join(folder, 'theirs.bin')
    subprocess.run([sys.argv[2], '--out', theirs, '--seed', '7', '--k', '0.99', '--point', '40', '0.9'], check=True)
    with open(theirs, 'rb') as f:
        data = f.read()
    check('pelocal file size', len(data), 104)
    check('pelocal file', data, calibration_value(7, 0.99, [(40.0, 0.9)]))

for f in failures:
    print('FAIL', f)
print('codec check:', 'ok' if not failures else '%d failure(s)' % len(failures))
sys.exit(1 if failures else 0)
