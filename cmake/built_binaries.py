"""The built programs and libraries under some folders, for the build checks that read them.

Yields the path of every ELF file below the folders, leaving out object files, static archives
and CMake's own folders."""
import os


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def built_binaries(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            if "CMakeFiles" in root:
                continue
            for name in files:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not name.endswith((".o", ".a")) and is_elf(path):
                    yield path
