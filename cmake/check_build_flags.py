#!/usr/bin/env python3
# Checks the compile commands of a build (compile_commands.json) against what the build-time
# measures of RlkBuildSpeed.cmake promise: the post's own code is compiled with the build type's
# optimisation and debug info, only test programs' sources get the cheaper test flags, and every
# precompiled header a source uses was compiled with that source's code-generation flags (GCC
# silently ignores one that was not, and the build is slow again).
# Usage: check_build_flags.py BUILD_DIR BUILD_TYPE DEBUG_INFO PCH(ON|OFF)
import json
import os
import shlex
import sys


def effective(args):
    """The last optimisation level, debug level and position-independence option of a command."""
    opt, debug, pic = "0", "0", ""
    for a in args:
        if a.startswith("-O"):
            opt = a[2:] or "1"
        elif a in ("-g", "-ggdb"):
            debug = "2"
        elif a.startswith("-g") and a[2:].isdigit():
            debug = a[2:]
        elif a in ("-fPIC", "-fpic", "-fPIE", "-fpie"):
            pic = a
    return opt, debug, pic


def pch_of(args):
    """The precompiled header a command force-includes, or None."""
    for i, a in enumerate(args[:-1]):
        if a == "-include" and args[i + 1].endswith("cmake_pch.hxx"):
            return args[i + 1]
    return None


def is_test_source(path):
    return "/tests/" in path.replace(os.sep, "/")


def main():
    build, build_type, debug_info, pch = sys.argv[1:5]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = []
    for e in entries:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        commands.append((e["file"], e.get("output", ""), args))

    # The host source of each precompiled header: the one compiled in the header's own folder.
    hosts = {}
    for file, output, args in commands:
        if "/rlk_pch/" in file:
            hosts[os.path.join(os.path.dirname(pch_of(args) or ""), "")] = effective(args)

    faults = []
    checked = 0
    for file, output, args in commands:
        if "/rlk_pch/" in file or file.endswith("cmake_pch.hxx.cxx"):
            continue
        checked += 1
        generated = os.path.abspath(file).startswith(os.path.join(os.path.abspath(build), ""))
        opt, debug, pic = effective(args)
        own_code_flags = "-O3" in args or any(a.startswith("-fvisibility") for a in args)
        if build_type == "RelWithDebInfo" and not is_test_source(file) and not own_code_flags:
            if opt != "2":
                faults.append(f"{file}: compiled -O{opt}, not -O2")
            want = "1" if debug_info == "lines" else "2"
            if debug != want:
                faults.append(f"{file}: compiled -g{debug}, not -g{want}")
        header = pch_of(args)
        if header:
            if own_code_flags:
                faults.append(f"{file}: has its own code-generation flags but uses {header}")
            host = hosts.get(os.path.join(os.path.dirname(header), ""))
            if host is None:
                faults.append(f"{file}: uses {header}, whose host is not in the build")
            elif host != (opt, debug, pic):
                faults.append(f"{file}: compiled -O{opt} -g{debug} {pic} with a header compiled "
                              f"-O{host[0]} -g{host[1]} {host[2]}")
        elif pch == "ON" and not own_code_flags and not generated and (
                any("qt6/QtWidgets" in a for a in args)
                or (build_type == "RelWithDebInfo" and is_test_source(file) and opt == "1")):
            faults.append(f"{file}: a Qt Widgets or test source without a precompiled header")

    for fault in faults:
        print(fault)
    print(f"{checked} compile commands checked, {len(faults)} faults")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
