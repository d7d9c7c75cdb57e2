#!/usr/bin/python3
# Reads an EMF or WMF file record by record, independently of the writer, and checks its
# framing: header fields, record sizes, the object table (create, select, delete) and the
# final EOF. Prints one line per finding ("format emf", "records 42", "count RECTANGLE 3",
# "text <UTF-8>", "at <x> <y>" after each text, "rect <left> <top> <right> <bottom>",
# "font <face> <height> <escapement>") and exits 1 with "error ..." lines
# when the file is malformed.
import struct
import sys

EMF_NAMES = {1: "HEADER", 14: "EOF", 17: "SETMAPMODE", 18: "SETBKMODE", 22: "SETTEXTALIGN", 24: "SETTEXTCOLOR",
             37: "SELECTOBJECT", 38: "CREATEPEN", 39: "CREATEBRUSHINDIRECT", 40: "DELETEOBJECT", 43: "RECTANGLE",
             82: "EXTCREATEFONTINDIRECTW", 84: "EXTTEXTOUTW", 86: "POLYGON16", 87: "POLYLINE16",
             91: "POLYPOLYGON16"}
WMF_NAMES = {0x0000: "EOF", 0x020B: "SETWINDOWORG", 0x020C: "SETWINDOWEXT", 0x0102: "SETBKMODE",
             0x012E: "SETTEXTALIGN", 0x0209: "SETTEXTCOLOR", 0x02FA: "CREATEPENINDIRECT",
             0x02FC: "CREATEBRUSHINDIRECT", 0x02FB: "CREATEFONTINDIRECT", 0x012D: "SELECTOBJECT",
             0x01F0: "DELETEOBJECT", 0x041B: "RECTANGLE", 0x0324: "POLYGON", 0x0325: "POLYLINE",
             0x0538: "POLYPOLYGON", 0x0A32: "EXTTEXTOUT"}


class Report:
    def __init__(self):
        self.lines = []
        self.errors = []
        self.counts = {}

    def count(self, name):
        self.counts[name] = self.counts.get(name, 0) + 1

    def error(self, text):
        self.errors.append(text)


def read_emf(data, r):
    r.lines.append("format emf")
    if len(data) < 108:
        return r.error("shorter than an EMF header")
    rtype, rsize = struct.unpack_from("<II", data, 0)
    if rtype != 1:
        return r.error("first record is not a header")
    signature, version, nbytes, nrecords, nhandles = struct.unpack_from("<IIIIH", data, 40)
    if signature != 0x464D4520:
        r.error("bad signature %x" % signature)
    if nbytes != len(data):
        r.error("header says %d bytes, file has %d" % (nbytes, len(data)))
    bounds = struct.unpack_from("<4i", data, 8)
    r.lines.append("bounds %d %d %d %d" % bounds)
    objects = {}
    pos = 0
    count = 0
    last = None
    while pos < len(data):
        if pos + 8 > len(data):
            return r.error("record header past the end at %d" % pos)
        rtype, rsize = struct.unpack_from("<II", data, pos)
        if rsize < 8 or rsize % 4 or pos + rsize > len(data):
            return r.error("bad record size %d at %d" % (rsize, pos))
        body = data[pos:pos + rsize]
        name = EMF_NAMES.get(rtype, "TYPE%d" % rtype)
        r.count(name)
        count += 1
        if name in ("CREATEPEN", "CREATEBRUSHINDIRECT", "EXTCREATEFONTINDIRECTW"):
            (handle,) = struct.unpack_from("<I", body, 8)
            if handle == 0 or handle >= nhandles:
                r.error("object handle %d outside 1..%d" % (handle, nhandles - 1))
            if handle in objects:
                r.error("handle %d created twice" % handle)
            objects[handle] = name
            if name == "EXTCREATEFONTINDIRECTW":
                height, width, escapement = struct.unpack_from("<3i", body, 12)
                face = body[40:104].decode("utf-16-le").split("\0")[0]
                r.lines.append("font %s %d %d" % (face, height, escapement))
        elif name in ("SELECTOBJECT", "DELETEOBJECT"):
            (handle,) = struct.unpack_from("<I", body, 8)
            if handle not in objects and not handle & 0x80000000:
                r.error("%s of unknown handle %d" % (name, handle))
            if name == "DELETEOBJECT":
                objects.pop(handle, None)
        elif name == "RECTANGLE":
            r.lines.append("rect %d %d %d %d" % struct.unpack_from("<4i", body, 8))
        elif name in ("POLYGON16", "POLYLINE16"):
            (n,) = struct.unpack_from("<I", body, 24)
            if 28 + 4 * n > rsize:
                r.error("%s of %d points in %d bytes" % (name, n, rsize))
        elif name == "POLYPOLYGON16":
            npolys, npoints = struct.unpack_from("<II", body, 24)
            counts = struct.unpack_from("<%dI" % npolys, body, 32)
            if sum(counts) != npoints or 32 + 4 * npolys + 4 * npoints > rsize:
                r.error("POLYPOLYGON16 counts do not add up")
        elif name == "EXTTEXTOUTW":
            x, y, nchars, offstring, options = struct.unpack_from("<iiIII", body, 36)
            offdx = struct.unpack_from("<I", body, 72)[0]
            if offstring + 2 * nchars > rsize or (offdx and offdx + 4 * nchars > rsize):
                r.error("EXTTEXTOUTW text past its record")
            else:
                r.lines.append("text " + body[offstring:offstring + 2 * nchars].decode("utf-16-le"))
                r.lines.append("at %d %d" % (x, y))
        last = rtype
        pos += rsize
    if last != 14:
        r.error("last record is not EOF")
    if count != nrecords:
        r.error("header says %d records, file has %d" % (nrecords, count))
    r.lines.append("records %d" % count)


def read_wmf(data, r):
    r.lines.append("format wmf")
    pos = 0
    if len(data) >= 22 and struct.unpack_from("<I", data, 0)[0] == 0x9AC6CDD7:
        words = struct.unpack_from("<10H", data, 0)
        checksum = 0
        for w in words:
            checksum ^= w
        if checksum != struct.unpack_from("<H", data, 20)[0]:
            r.error("placeable header checksum")
        left, top, right, bottom, inch = struct.unpack_from("<4hH", data, 6)
        r.lines.append("bounds %d %d %d %d" % (left, top, right, bottom))
        r.lines.append("inch %d" % inch)
        pos = 22
    if len(data) < pos + 18:
        return r.error("shorter than a WMF header")
    htype, hsize, version, size_words, nobjects, maxrecord, members = struct.unpack_from("<HHHIHIH", data, pos)
    if htype not in (1, 2) or hsize != 9 or version not in (0x100, 0x300):
        r.error("bad META_HEADER")
    if size_words * 2 != len(data) - pos:
        r.error("header says %d words, file has %d" % (size_words, (len(data) - pos) // 2))
    pos += 18
    slots = [None] * nobjects
    count = 0
    largest = 0
    last = None
    while pos < len(data):
        if pos + 6 > len(data):
            return r.error("record header past the end at %d" % pos)
        rsize, function = struct.unpack_from("<IH", data, pos)
        if rsize < 3 or pos + 2 * rsize > len(data):
            return r.error("bad record size %d at %d" % (rsize, pos))
        body = data[pos:pos + 2 * rsize]
        largest = max(largest, rsize)
        name = WMF_NAMES.get(function, "FUNC%04X" % function)
        r.count(name)
        count += 1
        if name.startswith("CREATE"):
            if None not in slots:
                r.error("object table of %d full" % nobjects)
            else:
                slots[slots.index(None)] = name
            if name == "CREATEFONTINDIRECT":
                height, width, escapement = struct.unpack_from("<3h", body, 6)
                face = body[24:56].split(b"\0")[0].decode("cp1251")
                r.lines.append("font %s %d %d" % (face, height, escapement))
        elif name in ("SELECTOBJECT", "DELETEOBJECT"):
            (index,) = struct.unpack_from("<H", body, 6)
            if index >= nobjects or slots[index] is None:
                r.error("%s of empty slot %d" % (name, index))
            elif name == "DELETEOBJECT":
                slots[index] = None
        elif name == "RECTANGLE":
            bottom, right, top, left = struct.unpack_from("<4h", body, 6)
            r.lines.append("rect %d %d %d %d" % (left, top, right, bottom))
        elif name in ("POLYGON", "POLYLINE"):
            (n,) = struct.unpack_from("<h", body, 6)
            if 8 + 4 * n > len(body):
                r.error("%s of %d points in %d bytes" % (name, n, len(body)))
        elif name == "POLYPOLYGON":
            (npolys,) = struct.unpack_from("<H", body, 6)
            counts = struct.unpack_from("<%dH" % npolys, body, 8)
            if 8 + 2 * npolys + 4 * sum(counts) > len(body):
                r.error("POLYPOLYGON points past its record")
        elif name == "EXTTEXTOUT":
            y, x, length, options = struct.unpack_from("<hhhH", body, 6)
            start = 14 + (8 if options & 0x0006 else 0)
            if start + length > len(body):
                r.error("EXTTEXTOUT text past its record")
            else:
                r.lines.append("text " + body[start:start + length].decode("cp1251"))
                r.lines.append("at %d %d" % (x, y))
        last = function
        pos += 2 * rsize
    if last != 0 or rsize != 3:
        r.error("last record is not EOF")
    if largest != maxrecord:
        r.error("header says largest record %d words, file has %d" % (maxrecord, largest))
    r.lines.append("records %d" % count)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    r = Report()
    if len(data) >= 44 and struct.unpack_from("<I", data, 40)[0] == 0x464D4520:
        read_emf(data, r)
    else:
        read_wmf(data, r)
    for name in sorted(r.counts):
        r.lines.append("count %s %d" % (name, r.counts[name]))
    for e in r.errors:
        r.lines.append("error " + e)
    sys.stdout.write("\n".join(r.lines) + "\n")
    return 1 if r.errors else 0


if __name__ == "__main__":
    sys.exit(main())
