#!/usr/bin/env python3
# Checks debian-packages.txt against what the tests read: every program and data file (fonts
# included) that a test uses belongs to a listed package or to a dependency of one (the package
# step installs without recommended packages), and the package step's check names a listed
# package that is missing.
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Programs the tests run.
PROGRAMS = ["pdftotext", "pdftoppm", "pdfinfo", "zbarimg", "djpeg", "wmf2svg", "sqlite3", "/usr/bin/python3",
            "ffmpeg", "rst2pdf", "xdg-open", "odbcinst", "/usr/lib/postgresql/15/bin/initdb",
            "/usr/lib/postgresql/15/bin/pg_ctl", "/usr/lib/postgresql/15/bin/postgres",
            "Xvfb", "xauth", "mcookie",  # the demo's private X server (scripts/private-xvfb.sh)
            "openbox",  # the window manager of the placement tests (scripts/under-openbox.sh)
            "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/usermod", "/usr/sbin/groupdel",  # the two-users tests
            "unshare", "setpriv", "mount", "sha256sum"]  # their run with stand-ins (two_users_without_users.sh)
# Data files the tests read through those programs or through Qt: every font of these folders
FONT_FOLDERS = ["/usr/share/fonts/type1/urw-base35",      # wmf2svg's fonts
                "/usr/share/fonts/truetype/liberation2"]  # "Arial" and "Courier New" of the templates
# and these files.
FILES = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",  # the windows' text, the plate glyphs
         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
         "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
         "/usr/share/alsa/alsa.conf"]  # defines ALSA's "null" device, where the voice tests play


def listed_packages():
    names = []
    with open(os.path.join(ROOT, "debian-packages.txt"), encoding="utf-8") as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                names.append(name)
    return names


def installed_dependencies():
    """Package -> the packages its Depends and Pre-Depends name, and virtual package -> its
    providers, from dpkg's status file. Of alternatives only the first installed one counts, as
    apt installs only one of them."""
    groups, provides, installed = {}, {}, set()
    with open("/var/lib/dpkg/status", encoding="utf-8", errors="replace") as f:
        for stanza in f.read().split("\n\n"):
            fields, key = {}, None
            for line in stanza.splitlines():
                if line.startswith(" ") and key:
                    fields[key] += " " + line.strip()
                elif ":" in line:
                    key, value = line.split(":", 1)
                    fields[key] = value.strip()
            name = fields.get("Package")
            if not name or "install ok installed" not in fields.get("Status", ""):
                continue
            installed.add(name)
            groups[name] = []
            for field in ("Depends", "Pre-Depends"):
                for group in fields.get(field, "").split(","):
                    alternatives = [a.strip().split(" ")[0].split(":")[0] for a in group.split("|")]
                    if alternatives[0]:
                        groups[name].append(alternatives)
            for part in fields.get("Provides", "").split(","):
                virtual = part.strip().split(" ")[0]
                if virtual:
                    provides.setdefault(virtual, []).append(name)
    deps = {}
    for name, alternatives_list in groups.items():
        deps[name] = []
        for alternatives in alternatives_list:
            chosen = next((a for a in alternatives if a in installed or a in provides), alternatives[0])
            deps[name].append(chosen)
    return deps, provides


def closure(roots, deps, provides):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        todo.extend(deps.get(name, []))
        todo.extend(provides.get(name, []))
    return seen


def owners(paths):
    """Path -> the package that owns it, from dpkg's file lists (None when no package does)."""
    wanted = {}
    for p in paths:
        wanted.setdefault(p, p)
        wanted.setdefault(os.path.realpath(p), p)
    found = {}
    info = "/var/lib/dpkg/info"
    for name in os.listdir(info):
        if not name.endswith(".list"):
            continue
        package = name[:-len(".list")].split(":")[0]
        with open(os.path.join(info, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                path = line.rstrip("\n")
                # usr-merged systems list some files under /bin and /lib
                for candidate in (path, "/usr" + path):
                    if candidate in wanted:
                        found.setdefault(wanted[candidate], package)
    return {p: found.get(p) for p in paths}


def check_files_are_covered(failures):
    listed = listed_packages()
    deps, provides = installed_dependencies()
    covered = closure(listed, deps, provides)
    paths = []
    for program in PROGRAMS:
        path = program if program.startswith("/") else shutil.which(program)
        if not path or not os.path.exists(path):
            failures.append("program %s is not installed" % program)
            continue
        paths.append(path)
    for folder in FONT_FOLDERS:
        fonts = sorted(os.path.join(folder, f) for f in os.listdir(folder)) if os.path.isdir(folder) else []
        if not fonts:
            failures.append("no fonts in %s" % folder)
        paths.extend(fonts)
    paths.extend(FILES)
    found = owners(paths)
    for path in paths:
        package = found[path]
        if package is None:
            failures.append("%s belongs to no installed package" % path)
        elif package not in covered:
            failures.append("%s belongs to %s, which debian-packages.txt neither lists nor needs" % (path, package))


def check_missing_package_is_seen(failures):
    # A dpkg-query that knows every package except one: the check must name exactly that one.
    with tempfile.TemporaryDirectory() as bin_dir:
        fake = os.path.join(bin_dir, "dpkg-query")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nfor a; do last=$a; done\n'
                    '[ "$last" = "fonts-urw-base35" ] && exit 1\nprintf "install ok installed"\n')
        os.chmod(fake, 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "ensure-packages.sh"), "--check"],
                           capture_output=True, text=True, env=env)
        if r.returncode == 0 or r.stderr.strip() != "These Debian packages are missing: fonts-urw-base35":
            failures.append("the check did not see the missing fonts: rc %d, %r" % (r.returncode, r.stderr))


def main():
    failures = []
    check_files_are_covered(failures)
    check_missing_package_is_seen(failures)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
