#!/usr/bin/env python3
"""The simulated post: a whole weight-control post with no hardware, as real processes on their
real interfaces. Used by the demo (`python3 simpost.py --demo`, `bash scripts/run.sh --demo`) and by
the end-to-end test.

What stands for what:
  scales          pelosim on a pseudo-terminal playing a truck script; pelosrv reads it
  cameras         scenecam (MJPEG on 127.0.0.1), read by FrameHost as two network cameras (the
                  front and the side view); post A weighs in motion, so it has a camera per view
                  and no video switch (see _configure_a)
  plate reader    the built-in libOCR.so of the post folder
  traffic light   the real libsvetofor.so over the libftdi1 stand-in
                  (build/tests/libftdi_standin.so, preloaded into post A only); every state
                  written is appended to light_record
  voice           the "null" sound device; every message asked for is appended to voice_record
                  (build/tests/libvoice_record.so, preloaded into post A only)
  second post     post B, receiving post A's measurement packets through packet_folder

Everything lives under work_dir (nothing of the user's own settings is read or written):
  a/ b/           post folders A and B (copies of build/post, configured); a later run in the same
                  work_dir keeps their journals, settings and the programs' own logs (Log/) and
                  takes only the programs anew from build/post
  run-a/ run-b/   their runtime folders (XDG_RUNTIME_DIR), so the two posts never meet
  home/ tmp/      HOME, XDG_CONFIG_HOME... and TEMP of every process of the post
  crossing/       what pelosim is rolling (crossing.txt) and has rolled (crossed.txt)
  exchange/       the packet folder
  light.txt       the adapter stand-in's record
  voice.txt       the voice messages asked for
  logs/           standard output and error of every process started here
crossing/, light.txt, voice.txt and logs/ start afresh at every run.

Post A's procbus shared memory (FrameHost's video channel) lives in a /dev/shm of its own when the
machine allows a mount namespace, so that another post or test on the machine is never met.

Process states: created -> start() -> running -> stop() -> stopped (stop() again does nothing);
kill9(name) and restart(name) act on one process while running.
"""

import argparse
import atexit
import ctypes
import ctypes.util
import os
import shutil
import re
import signal
import sqlite3
import struct
import subprocess
import sys
import threading
import time
import wave

TRAFFIC_LIGHT = "USB Serial LUMO Port"
VIDEO_SWITCH = "USB Video Switch"
LOGIN_WINDOW_LINE = "Запуск выполнен, далее окно входа в систему"
SHIFT_OPEN_LINES = ("Рабочая смена", "открыта")
SHIFT_CONTINUED_LINES = ("Рабочая смена", "продолжена")


def x_screen():
    """The X screen of $DISPLAY as (width, height, Xft.dpi or None), in the screen's pixels; None when
    it cannot be asked."""
    name = ctypes.util.find_library("X11")
    display_name = os.environ.get("DISPLAY", "")
    if not name or not display_name:
        return None
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreenOfDisplay.restype = ctypes.c_void_p
    x11.XDefaultScreenOfDisplay.argtypes = [ctypes.c_void_p]
    x11.XWidthOfScreen.argtypes = [ctypes.c_void_p]
    x11.XHeightOfScreen.argtypes = [ctypes.c_void_p]
    x11.XResourceManagerString.restype = ctypes.c_char_p
    x11.XResourceManagerString.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        return None
    try:
        screen = x11.XDefaultScreenOfDisplay(display)
        resources = (x11.XResourceManagerString(display) or b"").decode("latin-1")
        dpi = re.search(r"^Xft\.dpi:\s*([0-9.]+)\s*$", resources, re.MULTILINE)
        return x11.XWidthOfScreen(screen), x11.XHeightOfScreen(screen), float(dpi.group(1)) if dpi else None
    finally:
        x11.XCloseDisplay(display)


def qt_scale(xft_dpi, env=None):
    """How many screen pixels Qt 6 gives one unit of the posts' windows: the screen's own scale
    (QT_SCREEN_SCALE_FACTORS, else Xft.dpi over 96 unless QT_ENABLE_HIGHDPI_SCALING=0) times
    QT_SCALE_FACTOR. rlk keeps its window's place in those units."""
    env = os.environ if env is None else env

    def number(text, default):
        try:
            value = float(text)
        except (TypeError, ValueError):
            return default
        return value if value > 0 else default

    screen = 1.0
    factors = env.get("QT_SCREEN_SCALE_FACTORS", "")
    if factors:
        screen = number(factors.split(";")[0].split("=")[-1], 1.0)   # "1.5" or "NAME=1.5;..."
    elif env.get("QT_ENABLE_HIGHDPI_SCALING", "1") != "0" and xft_dpi:
        screen = xft_dpi / 96.0
    return screen * number(env.get("QT_SCALE_FACTOR"), 1.0)


def screen_size():
    """The X screen of $DISPLAY as (width, height) in the units of the posts' windows (its pixels over
    Qt's scale: 1280 x 720 for 1920 x 1080 at 1.5); the demo's own virtual screen, 1600 x 2000, when it
    cannot be asked."""
    screen = x_screen()
    if screen is None:
        return 1600, 2000
    width, height, dpi = screen
    scale = qt_scale(dpi)
    return int(width / scale), int(height / scale)


# The programs of a post folder; stop() ends every process running one of them.
POST_PROGRAMS = ("rlk", "rlk_operator", "pelosrv", "FrameHost", "StreamTap")
# Files a post folder may hold from an earlier run of build/post; a fresh post starts without them.
RUNTIME_FILES = ("database.db3", "database.db3-journal", "database.db3-wal", "database.db3-shm", "rlk.ini",
                 "pelosrv.ini", "FrameHost.ini", "rlk.log", "pelosrv.log", "FrameHost.log", "journal.log")
RUNTIME_FOLDERS = ("Log", "Temp", "Cache", "Error", "AxleHistory", "Speech")


class SimPostError(RuntimeError):
    pass


# ---- files in the post's own formats ----

def write_ini(path, sections):
    """An ini file as the post writes them: code page 1251, CR LF."""
    lines = []
    for section, keys in sections.items():
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % (key, value) for key, value in keys.items())
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


def update_ini(path, sections, only_missing=False):
    """Sets keys in an ini file the post keeps, every other line left as it is (sections and keys
    compared without regard to case, as the post reads them); only_missing leaves a key the file
    has already at its value."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("cp1251", "surrogateescape").splitlines()   # bytes 1251 lacks stay as they are
    except FileNotFoundError:
        lines = []
    for section, keys in sections.items():
        header = "[%s]" % section
        start = next((i for i, l in enumerate(lines) if l.strip().lower() == header.lower()), None)
        if start is None:
            lines += [header] + ["%s=%s" % (key, value) for key, value in keys.items()]
            continue
        end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("[")), len(lines))
        while end > start + 1 and not lines[end - 1].strip():
            end -= 1   # a new key goes after the section's last key, not after its blank lines
        for key, value in keys.items():
            at = next((i for i in range(start + 1, end)
                       if "=" in lines[i] and lines[i].split("=", 1)[0].strip().lower() == str(key).lower()), None)
            if at is None:
                lines.insert(end, "%s=%s" % (key, value))
                end += 1
            elif not only_missing:
                lines[at] = "%s=%s" % (lines[at].split("=", 1)[0], value)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251", "surrogateescape"))


def read_ini(path):
    """{section: {key: value}} of an ini file, names in lower case ({} when there is none)."""
    sections, current = {}, None
    try:
        with open(path, "rb") as f:
            text = f.read().decode("cp1251", "replace")
    except FileNotFoundError:
        return sections
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current.setdefault(key.strip().lower(), value)
    return sections


def write_settings(path, settings, kept, renewed=()):
    """A new post's settings file gets the demo's settings. A kept post keeps its own values (the
    trainer's choices) and gets only the keys it lacks and the renewed ones ((section, key)
    pairs), whose values change from run to run."""
    if not kept:
        write_ini(path, settings)
        return
    update_ini(path, settings, only_missing=True)
    fresh = {}
    for section, key in renewed:
        fresh.setdefault(section, {})[key] = settings[section][key]
    update_ini(path, fresh)


def write_voice(folder):
    """The voice messages: a short tone per file, enough for the player to decode and play."""
    os.makedirs(folder, exist_ok=True)
    rate = 8000
    frames = b"".join(struct.pack("<h", 8000 if (i // 10) % 2 else -8000) for i in range(rate // 5))
    for side in ("left", "right"):
        for suffix in [""] + ["_%d" % n for n in range(1, 10)]:
            with wave.open(os.path.join(folder, side + suffix + ".wav"), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(frames)


TRAFFIC_OPTIONS = ("platform", "speed", "gap", "start", "seed", "vary", "repeat")
JOINED_SPACING_MM, GROUP_SPACING_MM, PART_SPACING_MM = 1350, 3800, 5000


def default_spacings_mm(type_code):
    """The spacings pelosim gives a type code without spacings of its own: 1.35 m inside a group,
    3.8 m between groups, 5 m to the next vehicle part."""
    spacings = []
    for part_index, part in enumerate(re.findall(r"[^\d]+\d+", type_code)):
        for group_index, digit in enumerate(re.findall(r"\d", part)):
            if spacings or part_index or group_index:
                spacings.append(GROUP_SPACING_MM if group_index else PART_SPACING_MM)
            spacings.extend([JOINED_SPACING_MM] * (int(digit) - 1))
    return spacings


def script_vehicles(path):
    """(type code, loads kg, spacings mm) of each truck line of a truck script."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp1251")
    vehicles = []
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) < 3 or words[0] in TRAFFIC_OPTIONS:
            continue
        type_code = words[1]
        n = sum(int(d) for d in re.findall(r"\d", type_code))
        try:
            loads = [int(w) for w in words[2:2 + n]]
            rest = words[2 + n:]
            if len(rest) >= n - 1 and all(re.fullmatch(r"\d+(\.\d+)?", w) for w in rest[:n - 1]):
                spacings = [int(round(float(w) * 1000)) for w in rest[:n - 1]]
            else:
                spacings = default_spacings_mm(type_code)
        except ValueError:
            continue
        if 1 <= n <= 9 and len(loads) == n and len(spacings) == n - 1:
            vehicles.append((type_code, loads, spacings))
    return vehicles


def write_patterns(path, vehicles):
    """The detector's recognition patterns ("patterns.db3"): one per type code of the script, with
    the loads and spacings of its first truck of that type."""
    columns = ["vtype", "n"] + ["w%d" % i for i in range(1, 10)] + ["l%d" % i for i in range(1, 9)]
    db = sqlite3.connect(path)
    try:
        db.execute("CREATE TABLE patterns (%s)" % ", ".join(
            c + (" TEXT" if c == "vtype" else " INTEGER") for c in columns))
        seen = set()
        for type_code, loads, spacings in vehicles:
            if type_code in seen:
                continue
            seen.add(type_code)
            row = [type_code, len(loads)] + loads + [0] * (9 - len(loads)) + spacings + [0] * (8 - len(spacings))
            db.execute("INSERT INTO patterns VALUES (%s)" % ", ".join("?" * len(columns)), row)
        db.commit()
    finally:
        db.close()


def read_text(path, start=0):
    try:
        with open(path, "rb") as f:
            f.seek(start)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


# ---- a /dev/shm of the post's own ----

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_REC = 16384
MS_PRIVATE = 1 << 18


def _libc():
    return ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)


def _make_namespace(uid, gid):
    """Runs in the namespace holder between fork and exec: a mount namespace (inside a user namespace
    when not root) with a fresh tmpfs on /dev/shm. Exits the child on failure; the caller sees it."""
    libc = _libc()
    if libc.unshare(CLONE_NEWNS) != 0:
        if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
            os._exit(97)
        for name, text in (("setgroups", "deny"), ("uid_map", "%d %d 1" % (uid, uid)), ("gid_map", "%d %d 1" % (gid, gid))):
            with open("/proc/self/" + name, "w") as f:
                f.write(text)
    if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        os._exit(98)
    if libc.mount(b"tmpfs", b"/dev/shm", b"tmpfs", 0, b"size=512m,mode=1777") != 0:
        os._exit(99)


def _join_namespace(holder_pid):
    """Runs between fork and exec of a process of post A: enters the holder's namespaces."""
    libc = _libc()
    own_user = os.readlink("/proc/self/ns/user")
    for kind in ("user", "mnt"):
        path = "/proc/%d/ns/%s" % (holder_pid, kind)
        if kind == "user" and os.readlink(path) == own_user:
            continue
        fd = os.open(path, os.O_RDONLY)
        if libc.setns(fd, 0) != 0:
            os._exit(96)
        os.close(fd)


class SimulatedPost:
    NAMES = ("rlk", "pelosrv", "FrameHost", "pelosim", "scenecam", "rlk_b")

    def __init__(self, build_dir, work_dir, traffic_script, operator=None, second_post=True, operator_b=None,
                 private_shm=True, say=None):
        """operator=None starts rlk itself (a human logs in); operator=[args] starts the robot program
        rlk_operator (copied beside rlk) with those arguments instead. Post B runs operator_b the same
        way; without it, and with an operator for A, B's robot gets A's arguments with its commands file
        moved into B's folder ("--commands" value's name, in b/)."""
        self.build_dir = os.path.abspath(build_dir)
        self.work_dir = os.path.abspath(work_dir)
        self.traffic_script = os.path.abspath(traffic_script)
        self.operator = list(operator) if operator is not None else None
        self.second_post = second_post
        self.operator_b = list(operator_b) if operator_b is not None else self._operator_for_b()
        self.private_shm = private_shm
        self.say = say or (lambda text: None)
        self.folder_a = os.path.join(self.work_dir, "a")
        self.folder_b = os.path.join(self.work_dir, "b") if second_post else None
        self.crossing_dir = os.path.join(self.work_dir, "crossing")
        self.packet_folder = os.path.join(self.work_dir, "exchange")
        self.light_record = os.path.join(self.work_dir, "light.txt")
        self.voice_record = os.path.join(self.work_dir, "voice.txt")
        self.log_dir = os.path.join(self.work_dir, "logs")
        self.scales_link = os.path.join(self.work_dir, "scales")
        self.camera_url = None
        self._procs = {}        # name -> Popen of the processes started here
        self._launch = {}       # name -> (argv, env, cwd, in post A's namespace)
        self._out_from = {}     # name -> where its latest start's output begins in logs/NAME.out
        self._holder = None     # the process holding post A's namespace
        self._lock = threading.RLock()
        self._state = "created"
        self._old_handlers = {}

    # ---- the folders ----

    def _operator_for_b(self):
        if self.operator is None or not self.second_post:
            return None
        args = list(self.operator)
        if "--commands" in args:
            i = args.index("--commands") + 1
            if i < len(args):
                args[i] = os.path.join(self.work_dir, "b", os.path.basename(args[i]))
        return args

    def _program_source(self):
        post = os.path.join(self.build_dir, "post")
        for name in ("rlk", "pelosrv", "pelosim", "scenecam", "FrameHost", "StreamTap", "libOCR.so"):
            if not os.path.exists(os.path.join(post, name)):
                raise SimPostError("%s is missing from %s: build the project first" % (name, post))
        return post

    WORK_MARK = ".simpost-work"

    def _claim_work_dir(self):
        """Makes the work folder, or takes one this program made before (its mark, or an earlier
        run's post A in it). Anything else is refused: the post's folders in it are replaced and its
        records emptied, so a folder of someone else's is never used."""
        mark = os.path.join(self.work_dir, self.WORK_MARK)
        if os.path.isdir(self.work_dir) and os.listdir(self.work_dir) and not os.path.exists(mark):
            if not os.path.isfile(os.path.join(self.work_dir, "a", "rlk")):
                raise SimPostError("%s is not a folder of the simulated post (it has files and no %s): "
                                   "choose a new or empty folder" % (self.work_dir, self.WORK_MARK))
        os.makedirs(self.work_dir, exist_ok=True)
        if not os.path.exists(mark):
            with open(mark, "w") as f:
                f.write("The simulated post's work folder: simpost replaces its post folders and records.\n")

    def _copy_post(self, folder):
        """The post folder from build/post. A folder with a journal is an earlier run's post: it keeps
        its journal, settings, logs and Config/config.ini (its secrets sign the journal's rows) and
        gets the programs anew. True for such a kept post."""
        post = self._program_source()
        top = os.path.abspath(post)
        kept = os.path.exists(os.path.join(folder, "database.db3"))

        def ignore(directory, names):
            if os.path.abspath(directory) == top:
                return [n for n in names if n in RUNTIME_FILES or n in RUNTIME_FOLDERS]
            if kept and os.path.abspath(directory) == os.path.join(top, "Config"):
                return [n for n in names if n == "config.ini"]
            return []

        if os.path.exists(folder) and not kept:
            shutil.rmtree(folder)
        shutil.copytree(post, folder, symlinks=True, ignore=ignore, dirs_exist_ok=True)
        return kept

    def standin_library(self):
        return os.path.join(self.build_dir, "tests", "libftdi_standin.so")

    def voice_library(self):
        return os.path.join(self.build_dir, "tests", "libvoice_record.so")

    def _configure_a(self, kept=False):
        a = self.folder_a
        write_settings(os.path.join(a, "pelosrv.ini"), {
            "param": {"COM": 7, "PlatformWidth": 600},
            "ports": {7: self.scales_link},
        }, kept, renewed=[("param", "COM"), ("ports", 7)])
        # One capture input per view, as a post that weighs in motion has: camera 1 the front view
        # with the plate, camera 2 the side view. A vehicle's photos are the frames buffered at its
        # first axle, so both views must be there at that moment; a video switch cannot give them
        # (its cycle is a static fix's: see the video settings below).
        base = self.camera_url.rsplit("/", 1)[0]
        write_settings(os.path.join(a, "FrameHost.ini"), {
            "Cameras": {"Count": 2, "Camera1": "NetCam1", "Camera2": "NetCam2"},
            "NetCam1": {"url": base + "/front", "caption": "Спереди"},
            "NetCam2": {"url": base + "/side", "caption": "Сбоку"},
        }, kept, renewed=[("NetCam1", "url"), ("NetCam2", "url")])   # this run's camera
        settings = self._common_settings()
        settings["config"].update({
            "VideoSupport": 1,
            "ScalesRegime": 2,   # dynamic
            "ScalesType": 2,     # dynamic scales: every axle and the total carry their tolerance
            "Voice": 2,          # every vehicle is announced, single axles too
            "NetTransmit": 1,
            "NetTransmitDir": self.packet_folder,
        })
        settings.update({
            "param": {"PlatformWidth": 600, "VehicleDistance": 10},
            # No video switch in motion: every axle restarts the control cycle, so with a switch the
            # plate reader would start only SwitchDelay after a truck's last axle (past its plate
            # window, often after the truck is saved), the channel-1 frame would go to the last
            # axle's photo (the record keeps the first axle's), and the switch's side view could be
            # on the input when a close truck's first axle is buffered. Without a switch a camera
            # delay runs the reader from each axle to OcrTime after the last one, and the plate
            # window opens at the first axle: the reader runs only from there, so an earlier
            # reading is the plate of the truck before (trucks come 1 s apart in the script).
            "video": {"UseCamRouter": 0, "SwitchDelay": 500, "CameraDelay": 200},
            "Ocr": {"Enabled": 1, "Unit": 0, "Camera": 0, "OcrTime": 1000,
                    "DynamicTimespanBegin": 0, "DynamicTimespanEnd": 1000},
            "svetofor": {"AutoTurnOn": 1, "AutoTurnOnInterval": 1, "AutoTurnOff": 1, "AutoTurnOffInterval": 8},
        })
        settings["Recv"] = {"TMVName": "Демонстрационный пост А"}   # the post's name in its documents
        settings["MainForm"].update(self._window_places()[0])
        path = os.path.join(a, "rlk.ini")
        write_settings(path, settings, kept, [("config", "NetTransmitDir")] + self._lost_places(path, settings))
        write_voice(os.path.join(a, "Speech"))
        patterns = os.path.join(a, "patterns.db3")
        if os.path.exists(patterns):
            os.remove(patterns)   # this run's script's
        write_patterns(patterns, script_vehicles(self.traffic_script))
        self._set_caption(a, "Пост А (весы)")
        if not kept:
            self._write_verified_scales(a)

    def _configure_b(self, kept=False):
        b = self.folder_b
        # Post B has no scales, cameras or adapters of its own: it only receives.
        for name in ("libsvetofor.so", "libCamRouter.so"):
            if os.path.exists(os.path.join(b, name)):
                os.remove(os.path.join(b, name))
        write_settings(os.path.join(b, "pelosrv.ini"), {
            "param": {"COM": 7, "PlatformWidth": 600},
            "ports": {7: os.path.join(self.work_dir, "no-scales-at-post-b")},
        }, kept, renewed=[("param", "COM"), ("ports", 7)])
        settings = self._common_settings()
        settings["config"].update({"VideoSupport": 0, "NetReceive": 1, "NetReceiveDir": self.packet_folder})
        settings["Recv"] = {"TMVName": "Демонстрационный пост Б"}
        settings["MainForm"].update(self._window_places()[1])
        # Its scales window would only ever say that no scales are connected: closed, as its
        # operator would, it leaves the room to the journal and the photos.
        settings["Desktops/default/MeasuringForm"] = {"Visible": 0}
        path = os.path.join(b, "rlk.ini")
        write_settings(path, settings, kept, [("config", "NetReceiveDir")] + self._lost_places(path, settings))
        # Packets carry a hash over the sending post's prefix: both posts share it.
        shutil.copyfile(os.path.join(self.folder_a, "Config", "config.ini"), os.path.join(b, "Config", "config.ini"))
        self._set_caption(b, "Пост Б (приём пакетов)")

    # The widths (client area) at which each post's panels show whole: post A's journal beside the
    # column of clock, video, scales and traffic light, with the photos in two rows below it; post B's
    # clock in a row above its journal.
    WIDTH_A = 1000
    WIDTH_B = 600

    # Room for a login window with its frame (it opens over the middle of its post's window): two
    # posts' logins whose middles are nearer than this lie one over the other.
    LOGIN_ROOM = (420, 200)

    def _window_places(self):
        """[MainForm] of post A and post B, in the units of the posts' windows: both windows (and their
        login windows, which open over them) side by side, B at the right as wide as its panels need
        (half of a screen of two 1280-unit posts). A screen narrower than both together gets B at the
        left edge, over the left of A's journal, so that A's video, scales and traffic light stay in
        sight; where that would lay B's login over A's (800 x 600), and on the demo's own tall screen,
        A above B."""
        width, height = screen_size()
        title = 32   # room above each window for a window manager's title bar (the places are the client's)
        if self.folder_b is None:
            return {"WindowState": 0, "Left": 0, "Top": title, "Width": width, "Height": height - title}, None
        width_b = width // 2 if width >= 2 * 1280 else min(width, self.WIDTH_B)
        if width - width_b >= self.WIDTH_A:
            left_a, width_a, left_b = 0, width - width_b, width - width_b
        else:
            width_a = min(width, self.WIDTH_A)
            left_a, left_b = width - width_a, 0
        logins_apart = abs((left_a + width_a // 2) - (left_b + width_b // 2)) >= self.LOGIN_ROOM[0]
        if (width < 2 * 1280 and height >= 1800) or not logins_apart:
            top_b = height // 2 + title
            return ({"WindowState": 0, "Left": 0, "Top": title, "Width": width, "Height": height // 2 - title},
                    {"WindowState": 0, "Left": 0, "Top": top_b, "Width": width, "Height": height - top_b})
        return ({"WindowState": 0, "Left": left_a, "Top": title, "Width": width_a, "Height": height - title},
                {"WindowState": 0, "Left": left_b, "Top": title, "Width": width_b, "Height": height - title})

    @staticmethod
    def _lost_places(path, settings):
        """The [MainForm] keys to write again into a kept post's settings: all of them when the window
        its operator left is larger than this screen or has its top left corner off it (a run on a
        smaller screen), else none: a window left partly outside is left to rlk, which fits a restored
        window to its screen."""
        stored = read_ini(path).get("mainform", {})
        try:
            state = int(stored.get("windowstate", "2"))
            left, top, width, height = (int(stored[k]) for k in ("left", "top", "width", "height"))
        except (KeyError, ValueError):
            state, left, top, width, height = 2, 0, 0, 0, 0
        screen_width, screen_height = screen_size()
        grip_width, grip_height = 100, 50   # enough of the window to take hold of it
        if state != 0 or (width <= screen_width and height <= screen_height and
                          0 <= left <= screen_width - grip_width and 0 <= top <= screen_height - grip_height):
            return []
        return [("MainForm", key) for key in settings["MainForm"]]

    @staticmethod
    def _write_verified_scales(folder):
        """A new post A's journal, made here from the initial database as rlk makes it, with its scales
        in the verification journal as a post's administrator enters them: the scales server reports
        its scales by their model "ЗЕБ-7", and the strip under the scales indicator is then grey
        with the verification, not red asking for it."""
        journal = os.path.join(folder, "database.db3")
        shutil.copyfile(os.path.join(folder, "database.init.db3"), journal)
        os.chmod(journal, 0o600)
        db = sqlite3.connect(journal)
        text = lambda value: value.encode("cp1251")   # the journal's texts are code page 1251
        db.execute("INSERT INTO scales (name, sn, calibr_date, calibr_certif, hidden) "
                   "VALUES (CAST(? AS TEXT), CAST(? AS TEXT), ?, CAST(? AS TEXT), 0)",
                   (text("имитатор pelosim"), text("ЗЕБ-7"), time.strftime("%Y-01-10"), text("демо-1")))
        db.commit()
        db.close()

    @staticmethod
    def _set_caption(folder, caption):
        """The post's caption in the main window's title ([config] caption of Config/config.ini)."""
        path = os.path.join(folder, "Config", "config.ini")
        with open(path, "rb") as f:
            lines = f.read().decode("cp1251").splitlines()
        lines = [l for l in lines if not l.lower().startswith("caption=")]
        if "[config]" not in lines:
            lines = ["[config]"] + lines
        lines.insert(lines.index("[config]") + 1, "caption=" + caption)
        with open(path, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))

    @staticmethod
    def _common_settings():
        # A vehicle weighed in motion has no route yet, so the script only estimates how likely it
        # is overloaded. The estimate by the ordinary road norms of 10 and 11.5 t marks exactly the
        # overloaded vehicles (score 100, kind 3); the axle-weight thresholds of the default would
        # mark every lorry with a drive axle of 7 t. Post B calculates the records it receives again,
        # so both posts calculate alike.
        return {
            # The thresholds of the weight indicator as the options page "Измерения" shows them (the
            # program's own default for a missing upper one is 7000 kg, the page's 10000 kg).
            "config": {"ScriptViolationScore": 1, "MinAxisWeight": 4000, "MaxAxisWeight": 10000},
            "CalcMethods": {2: 1, 3: 1},
            "Calc": {"FederalDistrict": 1},
            "GUI": {"SeparateWidgets": 0},
            "journal": {"AutoSelect": 1},   # the journal's cursor follows the vehicles as they are saved
            "MainForm": {"WindowState": 2},
        }

    def _environment(self, post):
        env = dict(os.environ)
        home = os.path.join(self.work_dir, "home")
        tmp = os.path.join(self.work_dir, "tmp")
        runtime = os.path.join(self.work_dir, "run-" + post)
        for folder in (home, tmp):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(runtime, exist_ok=True)
        os.chmod(runtime, 0o700)
        if "XAUTHORITY" not in env and os.path.exists(os.path.expanduser("~/.Xauthority")):
            env["XAUTHORITY"] = os.path.expanduser("~/.Xauthority")   # the display stays reachable
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "TEMP": tmp,
            "TMPDIR": tmp,
            "RLK_SOUND_DEVICE": "null",
            # no calibration file: the scales weigh with the factor 1.0, whatever /etc holds
            "RLK_PELO_CALIBRATION": os.path.join(self.work_dir, "no-calibration.bin"),
        })
        env.pop("LD_PRELOAD", None)
        if post == "a":
            env["LD_PRELOAD"] = self.standin_library() + ":" + self.voice_library()
            env["RLK_FTDI_STANDIN_RECORD"] = self.light_record
            env["RLK_VOICE_RECORD"] = self.voice_record
            env["RLK_FTDI_STANDIN_ADAPTERS"] = TRAFFIC_LIGHT + ";" + VIDEO_SWITCH
        else:
            env.pop("RLK_FTDI_STANDIN_RECORD", None)
            env.pop("RLK_VOICE_RECORD", None)
        return env

    # ---- processes ----

    def _spawn(self, name, argv, env, cwd, in_namespace=False):
        # A run's logs start afresh (a folder may hold an earlier run's); a process started again
        # in this run appends, and what it says is read from where it started.
        path = os.path.join(self.log_dir, name + ".out")
        log = open(path, "ab" if name in self._out_from else "wb")
        self._out_from[name] = log.tell()
        preexec = None
        if in_namespace and self._holder is not None:
            holder = self._holder.pid
            preexec = lambda: _join_namespace(holder)
        # A session of its own: Ctrl+C in the terminal reaches only us, and we end them in order.
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                start_new_session=True, preexec_fn=preexec)
        log.close()
        self._procs[name] = proc
        self._launch[name] = (argv, env, cwd, in_namespace)
        return proc

    def _start_namespace(self):
        if not self.private_shm:
            return
        uid, gid = os.getuid(), os.getgid()
        holder = subprocess.Popen(["sleep", "infinity"], stdin=subprocess.DEVNULL, start_new_session=True,
                                  preexec_fn=lambda: _make_namespace(uid, gid))
        time.sleep(0.2)
        if holder.poll() is not None:
            self.say("simpost: no mount namespace here (exit %s); post A shares /dev/shm with the machine"
                     % holder.returncode)
            return
        self._holder = holder

    def _wait_output(self, name, text, timeout):
        path = os.path.join(self.log_dir, name + ".out")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in read_text(path, self._out_from.get(name, 0)).splitlines():
                if line.startswith(text):
                    return line
            if self._procs[name].poll() is not None:
                raise SimPostError("%s ended with %s before saying \"%s\":\n%s"
                                   % (name, self._procs[name].returncode, text, read_text(path)[-2000:]))
            time.sleep(0.05)
        raise SimPostError("%s did not say \"%s\" in %d s" % (name, text, timeout))

    def _rlk_argv(self, folder, operator):
        if operator is None:
            return [os.path.join(folder, "rlk")]
        program = os.path.join(folder, "rlk_operator")
        if not os.path.exists(program):
            source = os.path.join(self.build_dir, "post", "rlk_operator")
            for candidate in (source, os.path.join(self.build_dir, "rlk", "tests", "operator", "rlk_operator")):
                if os.path.exists(candidate):
                    shutil.copy2(candidate, program)
                    break
            else:
                raise SimPostError("the robot operator rlk_operator is not built")
        return [program] + list(operator)

    def _start_rlk(self, name):
        post = "a" if name == "rlk" else "b"
        folder = self.folder_a if post == "a" else self.folder_b
        operator = self.operator if post == "a" else self.operator_b
        return self._spawn(name, self._rlk_argv(folder, operator), self._environment(post), folder,
                           in_namespace=(post == "a"))

    def rlk_log(self, post="a"):
        folder = self.folder_a if post == "a" else self.folder_b
        return os.path.join(folder, "Log", "rlk.log")

    def wait_log(self, post, predicate, timeout, after=0):
        """Waits until a line of post's rlk.log (from byte `after` on) satisfies predicate; the line."""
        deadline = time.monotonic() + timeout
        name = "rlk" if post == "a" else "rlk_b"
        while time.monotonic() < deadline:
            try:
                with open(self.rlk_log(post), "rb") as f:
                    f.seek(after)
                    text = f.read().decode("utf-8", "replace")
            except OSError:
                text = ""
            for line in text.splitlines():
                if predicate(line):
                    return line
            proc = self._procs.get(name)
            if proc is not None and proc.poll() is not None:
                raise SimPostError("%s ended with %s; its output:\n%s" % (
                    name, proc.returncode, read_text(os.path.join(self.log_dir, name + ".out"))[-2000:]))
            time.sleep(0.1)
        raise SimPostError("post %s: the awaited line is not in %s after %d s" % (post, self.rlk_log(post), timeout))

    def _log_size(self, post):
        try:
            return os.path.getsize(self.rlk_log(post))
        except OSError:
            return 0

    def _wait_rlk_up(self, post, operator, after, timeout=60):
        if operator is None:
            self.wait_log(post, lambda line: LOGIN_WINDOW_LINE in line, timeout, after)
        else:
            self.wait_log(post, lambda line: all(w in line for w in SHIFT_OPEN_LINES) or
                          all(w in line for w in SHIFT_CONTINUED_LINES), timeout, after)

    def start(self):
        with self._lock:
            if self._state != "created":
                raise SimPostError("a simulated post starts once")
            self._state = "running"
            atexit.register(self.stop)
            self._install_signal_handlers()
            try:
                self._start_all()
            except BaseException:
                self.stop()
                raise

    def _start_all(self):
        for library in (self.standin_library(), self.voice_library()):
            if not os.path.exists(library):
                raise SimPostError("%s is not built" % library)
        self._claim_work_dir()
        shutil.rmtree(self.crossing_dir, ignore_errors=True)   # what an earlier run rolled
        for folder in (self.log_dir, self.crossing_dir, self.packet_folder):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.packet_folder, 0o700)
        open(self.light_record, "wb").close()   # this run's records only
        open(self.voice_record, "wb").close()
        post = self._program_source()
        kept_a = self._copy_post(self.folder_a)
        kept_b = self._copy_post(self.folder_b) if self.folder_b else False
        base_env = self._environment("sim")
        self.say("simpost: the scales simulator pelosim, on %s" % self.scales_link)
        self._spawn("pelosim", [os.path.join(post, "pelosim"), "--link", self.scales_link, "--traffic",
                                self.traffic_script, "--crossing", self.crossing_dir], base_env, self.work_dir)
        self._wait_output("pelosim", "ready", 20)
        self._spawn("scenecam", [os.path.join(post, "scenecam"), "--crossing", self.crossing_dir],
                    base_env, self.work_dir)
        self.camera_url = self._wait_output("scenecam", "ready ", 20).split()[1]
        self.say("simpost: the scene camera at %s" % self.camera_url)
        self._configure_a(kept_a)
        if self.folder_b:
            self._configure_b(kept_b)
        for name, kept in (("A", kept_a), ("B", kept_b)):
            if kept:
                self.say("simpost: post %s goes on with the journal and the settings of the earlier run "
                         "(delete %s to start afresh)" % (name, self.work_dir))
        self._start_namespace()
        after_a = self._log_size("a")
        self._start_rlk("rlk")
        if self.folder_b:
            after_b = self._log_size("b")
            self._start_rlk("rlk_b")
        self._wait_rlk_up("a", self.operator, after_a)
        if self.folder_b:
            self._wait_rlk_up("b", self.operator_b, after_b)
        self.say("simpost: post A in %s, post B in %s" % (self.folder_a, self.folder_b))

    # ---- what runs ----

    def _post_processes(self):
        """pid -> (folder, program) of every process running a program of post A or B."""
        folders = {os.path.realpath(f) for f in (self.folder_a, self.folder_b) if f}
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            folder, program = os.path.split(exe)
            if folder in folders and program in POST_PROGRAMS:
                found[int(entry)] = (folder, program)
        return found

    def pids(self):
        """{"rlk", "pelosrv", "FrameHost", "pelosim", "scenecam", "rlk_b"} -> pid of the moment (None when
        not running). pelosrv and FrameHost are post A's (rlk starts them)."""
        result = {name: None for name in self.NAMES}
        for name in ("rlk", "pelosim", "scenecam", "rlk_b"):
            proc = self._procs.get(name)
            if proc is not None and proc.poll() is None:
                result[name] = proc.pid
        a = os.path.realpath(self.folder_a)
        for pid, (folder, program) in sorted(self._post_processes().items()):
            if folder == a and program in ("pelosrv", "FrameHost") and result[program] is None:
                if not _is_zombie(pid):
                    result[program] = pid
        return result

    def kill9(self, name):
        pid = self.pids().get(name)
        if pid is None:
            raise SimPostError("%s is not running" % name)
        os.kill(pid, signal.SIGKILL)
        proc = self._procs.get(name)
        if proc is not None and proc.pid == pid:
            proc.wait(10)
        else:
            _wait_gone(pid, 10)
        return pid

    def restart(self, name):
        """Starts name again the way it was started: "rlk" and "rlk_b" as start() did, pelosrv and
        FrameHost as rlk starts them ("pelosrv -start", "FrameHost -s" from post A's folder)."""
        with self._lock:
            if self._state != "running":
                raise SimPostError("the simulated post is not running")
            if self.pids().get(name) is not None:
                raise SimPostError("%s is running" % name)
            if name in ("rlk", "rlk_b"):
                post = "a" if name == "rlk" else "b"
                after = self._log_size(post)
                self._start_rlk(name)
                self._wait_rlk_up(post, self.operator if post == "a" else self.operator_b, after)
            elif name in ("pelosim", "scenecam"):
                argv, env, cwd, in_namespace = self._launch[name]
                self._spawn(name, argv, env, cwd, in_namespace)
                self._wait_output(name, "ready", 20)
            elif name in ("pelosrv", "FrameHost"):
                argv = [os.path.join(self.folder_a, name), "-start" if name == "pelosrv" else "-s"]
                self._spawn(name, argv, self._environment("a"), self.folder_a, in_namespace=True)
            else:
                raise SimPostError("no process is called %s" % name)
            return self.pids()[name]

    def crossing(self):
        """The truck pelosim is rolling now (crossing.txt): key -> value, or None while there is none
        or the file cannot be read."""
        try:
            with open(os.path.join(self.crossing_dir, "crossing.txt"), "rb") as f:
                text = f.read().decode("cp1251")
        except (FileNotFoundError, UnicodeDecodeError):
            return None
        values = dict(line.partition(" ")[::2] for line in text.splitlines())
        return values if all(k in values for k in ("number", "plate", "arrive_ms", "leave_ms")) else None

    def traffic_done(self):
        return "traffic played:" in read_text(os.path.join(self.log_dir, "pelosim.out"), self._out_from.get("pelosim", 0))

    def wait_traffic_done(self, timeout):
        """Waits until pelosim has rolled the whole script; False after timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.traffic_done():
                return True
            time.sleep(0.2)
        return self.traffic_done()

    def traffic_started(self):
        return "the traffic starts" in read_text(os.path.join(self.log_dir, "pelosim.out"), self._out_from.get("pelosim", 0))

    # ---- the end ----

    def stop(self):
        """Ends every process it started and every process of the post folders (pelosrv, FrameHost,
        StreamTap started by rlk), also after kills. Safe to call twice."""
        with self._lock:
            if self._state == "stopped":
                return
            self._state = "stopped"
            # the programs of the posts first, so that none of them meets a vanished simulator
            for name in ("rlk", "rlk_b"):
                _terminate(self._procs.get(name))
            for name in ("rlk", "rlk_b"):
                _reap(self._procs.get(name), 5)
            for attempt in range(2):
                leftovers = self._post_processes()
                for pid in leftovers:
                    _signal(pid, signal.SIGTERM if attempt == 0 else signal.SIGKILL)
                for pid in leftovers:
                    _wait_gone(pid, 5)
            for name, proc in self._procs.items():
                _terminate(proc)
            for name, proc in self._procs.items():
                _reap(proc, 5)
            if self._holder is not None:
                _terminate(self._holder)
                _reap(self._holder, 5)
            self._restore_signal_handlers()

    def _install_signal_handlers(self):
        if threading.current_thread() is not threading.main_thread():
            return
        for sig in (signal.SIGINT, signal.SIGTERM):
            self._old_handlers[sig] = signal.getsignal(sig)
            signal.signal(sig, self._on_signal)

    def _restore_signal_handlers(self):
        if threading.current_thread() is not threading.main_thread():
            return
        for sig, handler in self._old_handlers.items():
            signal.signal(sig, handler)
        self._old_handlers = {}

    def _on_signal(self, sig, frame):
        self.stop()
        if sig == signal.SIGINT:
            raise KeyboardInterrupt
        raise SystemExit(128 + sig)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


def operator_command(commands, line, timeout=90):
    """Gives the scripted operator (rlk_operator --commands FILE) one command line and returns the
    line it answered with in FILE.done; raises SimPostError when it gives none in time."""
    done = commands + ".done"
    before = len(_file_lines(done))
    with open(commands, "a", encoding="utf-8") as f:
        f.write(line + "\n")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lines = _file_lines(done)
        if len(lines) > before:
            return lines[before]
        time.sleep(0.05)
    raise SimPostError("the operator gave no result for %r" % line)


def _file_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def photo_plates(build_dir, paths, plate_read=None):
    """JPEG file -> the plate the post's own reader finds in it ("" for none), read by
    tools/plate_read (build/tests/plate_read, or plate_read) with the post folder's ocr.data."""
    if not paths:
        return {}
    tool = plate_read or os.path.join(build_dir, "tests", "plate_read")
    out = subprocess.run([tool, "--data", os.path.join(build_dir, "post")] + list(paths), capture_output=True,
                         check=True, text=True).stdout
    return {line.split("\t")[0]: line.split("\t")[1] for line in out.splitlines()}


def _is_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _wait_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not os.path.exists("/proc/%d" % pid) or _is_zombie(pid):
            return True
        time.sleep(0.05)
    return False


def _terminate(proc):
    if proc is not None and proc.poll() is None:
        proc.terminate()


def _reap(proc, timeout):
    if proc is None:
        return
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# ---- the demo ----

SHIPPED_ADMIN_DIGEST = "5e19f0c4a7b62d93e0f18c5b4a27d6e3"   # nobody knows its password


def login_hint(folder):
    """What the person at a post's login window must know: Admin of a new post (or of a kept one whose
    first login never happened) still has the shipped password, so the window asks for a new one; a
    kept post's Admin logs in with the password chosen at its first start."""
    journal = os.path.join(folder, "database.db3")
    digest = None
    if os.path.exists(journal):
        try:
            db = sqlite3.connect("file:%s?mode=ro" % journal, uri=True, timeout=5)
            try:
                tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
                table = "user" if "user" in tables else "users"   # the older schema's name
                row = db.execute("SELECT hash FROM %s WHERE id = 1" % table).fetchone()
            finally:
                db.close()
            digest = row[0] if row else None
        except sqlite3.Error:
            digest = None
    if digest is None or digest == SHIPPED_ADMIN_DIGEST:
        return "user Admin; the login window asks for a new password, typed twice"
    return "user Admin with the password chosen at this post's first start (the post is kept from an earlier run)"


def demo(args):
    here = os.path.dirname(os.path.abspath(__file__))
    build_dir = args.build or os.path.dirname(os.path.dirname(here))   # build/tools/simpost/
    if not args.build and not os.path.isdir(os.path.join(build_dir, "post")):
        build_dir = os.path.join(build_dir, "build")                      # the source's tools/simpost/
    work_dir = args.work or os.path.join(build_dir, "demo")
    traffic = args.traffic or os.path.join(build_dir, "post", "Traffic", "calm_hour.txt")
    post = SimulatedPost(build_dir, work_dir, traffic, second_post=not args.no_second_post,
                         say=lambda text: print(text, flush=True))
    hints = [("A", login_hint(post.folder_a))] + ([("B", login_hint(post.folder_b))] if post.folder_b else [])
    try:
        post.start()
        pids = post.pids()
        print("simpost: the demo post runs (Ctrl+C stops it and every process it started)")
        print("  post A      %s  rlk process %s (it starts pelosrv and FrameHost)" % (post.folder_a, pids["rlk"]))
        if post.folder_b:
            print("  post B      %s  rlk process %s (receives A's packets)" % (post.folder_b, pids["rlk_b"]))
        print("  traffic     %s" % traffic)
        print("  logs        %s/Log/rlk.log, %s/pelosrv.log, %s/FrameHost.log, %s/*.out"
              % (post.folder_a, post.folder_a, post.folder_a, post.log_dir))
        print("  light       %s (the traffic light's states)" % post.light_record)
        print("  voice       %s (the voice messages asked for; played on the \"null\" device)" % post.voice_record)
        for name, hint in hints:
            print("  login %s     %s." % (name, hint))
        print("  then: Ctrl+F2 (\"Подключить весы\") connects the scales; the trucks start to roll.")
        while True:
            time.sleep(1)
            for name in ("rlk", "rlk_b"):
                proc = post._procs.get(name)
                if proc is not None and proc.poll() is not None:
                    print("simpost: %s ended (exit %s); the demo ends" % (name, proc.returncode))
                    return 0
    except KeyboardInterrupt:
        print("\nsimpost: stopping")
        return 0
    except SimPostError as e:
        print("simpost: %s" % e, file=sys.stderr)
        return 1
    finally:
        post.stop()


def main(argv):
    parser = argparse.ArgumentParser(description="The simulated weight-control post.")
    parser.add_argument("--demo", action="store_true", help="run the demo post until Ctrl+C")
    parser.add_argument("--traffic", help="the truck script (default: Traffic/calm_hour.txt of the post)")
    parser.add_argument("--build", help="the build folder (default: the one this file lies in)")
    parser.add_argument("--work", help="the folder of the posts (default: BUILD/demo)")
    parser.add_argument("--no-second-post", action="store_true", help="post A alone")
    args = parser.parse_args(argv)
    if not args.demo:
        parser.print_help()
        return 2
    return demo(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
