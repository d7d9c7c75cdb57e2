#!/usr/bin/env python3
"""Text resources of the program.
  embed_text.py convert SRC DST      UTF-8 source to Windows-1251 bytes with CR LF lines
  embed_text.py array SRC DST NAME   a file's bytes as a C++ function NAME() -> std::string_view
"""
import sys

mode = sys.argv[1]
if mode == "convert":
    with open(sys.argv[2], encoding="utf-8") as f:
        text = f.read()
    with open(sys.argv[3], "wb") as out:
        out.write(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp1251"))
elif mode == "array":
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    name = sys.argv[4]
    with open(sys.argv[3], "w", encoding="ascii") as out:
        out.write("// Generated: the bytes of %s.\n#include <string_view>\n\n" % sys.argv[2].split("/")[-1])
        out.write("static const unsigned char %sBytes[] = {\n" % name)
        for i in range(0, len(data), 20):
            out.write("  " + ", ".join(str(b) for b in data[i:i + 20]) + ",\n")
        out.write("  0};\n\n")
        out.write("std::string_view %s() {\n" % name)
        out.write("  return std::string_view(reinterpret_cast<const char*>(%sBytes), %d);\n}\n" % (name, len(data)))
else:
    sys.exit("unknown mode " + mode)
