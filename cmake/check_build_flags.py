#!/usr/bin/env python3
# Checks the compile commands of a build (compile_commands.json) against what the build-time
# measures of RlkBuildSpeed.cmake promise: the post's own code is compiled with the build type's
# optimisation and debug info, only test programs' sources get the cheaper test flags, and every
# precompiled header a source uses was compiled with that source's code-generation flags (GCC
# silently ignores one that was not, and the build is slow again).
# A file's own code-generation flags are those past the build type's: Release compiles everything
# -O3, which makes no file special.
# With WERROR ON every file's warnings stop the build: no target turns -Werror off for itself.
# Usage: check_build_flags.py BUILD_DIR BUILD_TYPE DEBUG_INFO PCH(ON|OFF) WERROR(ON|OFF) [BUILD_TYPE_FLAGS]
#        check_build_flags.py --self-test
import json
import os
import shlex
import sys
import tempfile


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


def warning_stays_warning(args):
    """The option by which a warning of this command would not stop the build, or None."""
    kept = "no -Werror"
    for a in args:
        if a == "-Werror":
            kept = None
        elif a == "-Wno-error" or a.startswith("-Wno-error="):
            kept = a
    return kept


def is_test_source(path):
    return "/tests/" in path.replace(os.sep, "/")


def has_own_code_flags(args, base_flags):
    """Whether a command adds -O3 or a visibility preset to the flags every file of the build gets."""
    extra = list(args)
    for flag in base_flags:
        if flag in extra:
            extra.remove(flag)
    return "-O3" in extra or any(a.startswith("-fvisibility") for a in extra)


def check(build, build_type, debug_info, pch, werror, base_flags):
    """The faults of a build folder's compile commands and how many commands were checked."""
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
        own_code_flags = has_own_code_flags(args, base_flags)
        kept = warning_stays_warning(args) if werror == "ON" else None
        if kept:
            faults.append(f"{file}: its warnings do not stop the build ({kept})")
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

    return faults, checked


# The compile commands of a small build of each type, as CMake writes them: the two precompiled
# headers' hosts, a library source, a library source with its own -O3 and a test source.
SELF_TEST_FLAGS = {
    "Release": "-O3 -DNDEBUG",
    "Debug": "-g",
    "MinSizeRel": "-Os -DNDEBUG",
    "RelWithDebInfo": "-O2 -g -DNDEBUG",
}


def self_test_commands(build, build_type, plant):
    """The commands of the small build with one fault planted; the file the fault is in."""
    base = SELF_TEST_FLAGS[build_type]
    test = "-O1 -g1" if build_type == "RelWithDebInfo" else ""
    pch = f"-include {build}/CMakeFiles/rlk_pch_qt.dir/cmake_pch.hxx"
    pch_tests = f"-include {build}/CMakeFiles/rlk_pch_qt_tests.dir/cmake_pch.hxx"
    base = f"{base} -Wall -Wextra -Werror"
    host = base
    library, own = f"{base} -fPIC {pch}", f"{base} -O3 -fPIC"
    faulty = ""
    if plant == "pch with own flags":
        own, faulty = f"{base} -O3 -fPIC {pch}", "/src/imaging/Canny.cpp"
    elif plant == "header of other flags":
        host, faulty = "-O0", "/src/core/Logger.cpp"
    elif plant == "library with the tests' flags":
        library, faulty = f"{base} -O1 -g1 -fPIC {pch}", "/src/core/Logger.cpp"
    elif plant == "warnings kept by a target":
        own, faulty = f"{base} -O3 -fPIC -Wno-error=array-bounds", "/src/imaging/Canny.cpp"
    elif plant == "warnings not errors":
        library, faulty = library.replace(" -Werror", ""), "/src/core/Logger.cpp"
    commands = [
        (f"{build}/rlk_pch/qt.cpp", f"c++ {host} -fPIC {pch}"),
        (f"{build}/rlk_pch/qt_tests.cpp", f"c++ {base} {test} -fPIC {pch_tests}"),
        ("/src/core/Logger.cpp", f"c++ {library}"),
        ("/src/imaging/Canny.cpp", f"c++ {own}"),
        ("/src/core/tests/LoggerTest.cpp", f"c++ {base} {test} -fPIC {pch_tests}"),
    ]
    return [{"directory": build, "file": f, "command": f"{c} -c {f}"} for f, c in commands], faulty


def self_test():
    """Every build type's clean build passes; each planted fault is named, and only it."""
    cases = [(t, p) for t in SELF_TEST_FLAGS for p in ("none", "pch with own flags", "header of other flags")]
    cases += [("RelWithDebInfo", p) for p in ("library with the tests' flags", "warnings kept by a target",
                                              "warnings not errors")]
    failed = 0
    for build_type, plant in cases:
        with tempfile.TemporaryDirectory() as build:
            commands, faulty = self_test_commands(build, build_type, plant)
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                json.dump(commands, f)
            faults, checked = check(build, build_type, "full", "ON", "ON", shlex.split(SELF_TEST_FLAGS[build_type]))
            named = {fault.split(":")[0] for fault in faults}
            if named != ({faulty} if faulty else set()) or checked != 3:
                failed += 1
                print(f"self-test {build_type}, {plant}: {checked} commands, faults {faults}", file=sys.stderr)
    if failed:
        return 1
    print(f"self-test: {len(cases)} cases")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) not in (6, 7) or sys.argv[5] not in ("ON", "OFF"):
        print("usage: check_build_flags.py BUILD_DIR BUILD_TYPE DEBUG_INFO PCH WERROR(ON|OFF) [BUILD_TYPE_FLAGS]"
              " | --self-test", file=sys.stderr)
        return 2
    build, build_type, debug_info, pch, werror = sys.argv[1:6]
    base_flags = shlex.split(sys.argv[6]) if len(sys.argv) == 7 else []
    faults, checked = check(build, build_type, debug_info, pch, werror, base_flags)
    for fault in faults:
        print(fault)
    print(f"{checked} compile commands checked, {len(faults)} faults")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
