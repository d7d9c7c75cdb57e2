#!/usr/bin/env python3
# Independent reader of measurement packets: parses each "*.xml" of a folder (or the files
# given) as code page 1251 XML and recomputes its MD5 over the prefix and the covered
# attributes. Prints "ok <count>" and exits 0 when every hash matches, else names the bad files.
import hashlib
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = ["datetime", "speed", "regime", "regnum", "vtype", "type", "axle_count", "total_weight", "total_error"]
AXLE = ["n", "datetime", "weight", "spacing", "error", "platform_time", "spacing_time"]
ORDER_ROOT = ["datetime", "speed", "regime", "regnum", "vtype", "type", "direction", "axle_count",
              "total_weight", "total_error", "hash"]



def check(path: Path, prefix: str) -> str:
    data = path.read_bytes()
    if not data.startswith(b'<?xml version="1.0" ?>'):
        return "declaration"
    text = data.decode("cp1251")
    root = ET.fromstring(text)
    if root.tag != "measurement" or list(root.attrib.keys()) != ORDER_ROOT:
        return "root attributes %s" % list(root.attrib.keys())
    md5 = hashlib.md5(prefix.encode("ascii"))
    for name in ROOT:
        md5.update(root.attrib.get(name, "").encode("cp1251"))
    for axle in root.findall("axle"):
        if list(axle.attrib.keys()) != AXLE:
            return "axle attributes %s" % list(axle.attrib.keys())
        for name in AXLE:
            md5.update(axle.attrib.get(name, "").encode("cp1251"))
    if md5.hexdigest() != root.attrib["hash"]:
        return "hash %s != %s" % (md5.hexdigest(), root.attrib["hash"])
    return ""


def main():
    prefix = sys.argv[1]
    paths = []
    for arg in sys.argv[2:]:
        p = Path(arg)
        paths += sorted(p.glob("*.xml")) if p.is_dir() else [p]
    bad = [(p, check(p, prefix)) for p in paths]
    bad = [(p, why) for p, why in bad if why]
    for p, why in bad:
        print("bad %s: %s" % (p.name, why))
    if not bad:
        print("ok %d" % len(paths))
    sys.exit(1 if bad else 0)


main()
