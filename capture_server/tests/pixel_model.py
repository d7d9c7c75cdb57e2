#!/usr/bin/env python3
"""Reference model of FrameHost's pixel conversion, written from the published formulas with
numpy and nothing of the C++ code. Reads a manifest of lines "FORMAT WIDTH HEIGHT IN OUT"; for
each frame it can convert it writes OUT (bottom row first, B G R [X]); for a size the format
refuses it writes nothing."""
import sys

import numpy as np


def round_half_up(x):
    return np.floor(x + 0.5).astype(np.int64)


def clip(x):
    return np.clip(x, 0, 255).astype(np.uint8)


def packed(data, w, h, order):
    a = data.reshape(h, w // 2, 4).astype(np.int64)
    y = np.stack([a[..., order[0]], a[..., order[2]]], axis=-1).reshape(h, w)
    u = np.repeat(a[..., order[1]], 2, axis=1)
    v = np.repeat(a[..., order[3]], 2, axis=1)
    yv = round_half_up(1.164 * (y - 16) + 20)
    ub = round_half_up(2.018 * (u - 128) + 288)
    ug = round_half_up(-0.391 * (u - 128) + 56)
    vr = round_half_up(1.596 * (v - 128) + 224)
    vg = round_half_up(-0.813 * (v - 128) + 128)
    return np.stack([clip(yv + ub - 308), clip(yv + ug + vg - 204), clip(yv + vr - 244)], axis=-1)


def planar(y, u, v):
    u = np.repeat(np.repeat(u, 2, axis=0), 2, axis=1)
    v = np.repeat(np.repeat(v, 2, axis=0), 2, axis=1)
    c, d, e = y - 16, u - 128, v - 128
    r = (298 * c + 409 * e) >> 8
    g = (298 * c - 100 * d - 208 * e) >> 8
    b = (298 * c + 516 * d) >> 8
    return np.stack([clip(b), clip(g), clip(r)], axis=-1)


def convert(fmt, w, h, data):
    yuv = fmt in ("YUY2", "UYVY", "YV12", "I420", "NV12")
    if w <= 0 or h <= 0 or (yuv and (w % 2 or h % 2)):
        return None
    if fmt == "YUY2":
        top_down = packed(data, w, h, (0, 1, 2, 3))
    elif fmt == "UYVY":
        top_down = packed(data, w, h, (1, 0, 3, 2))
    elif fmt in ("YV12", "I420", "NV12"):
        n = w * h
        d = data.astype(np.int64)
        y = d[:n].reshape(h, w)
        if fmt == "NV12":
            uv = d[n:].reshape(h // 2, w // 2, 2)
            u, v = uv[..., 0], uv[..., 1]
        else:
            first = d[n:n + n // 4].reshape(h // 2, w // 2)
            second = d[n + n // 4:].reshape(h // 2, w // 2)
            u, v = (first, second) if fmt == "I420" else (second, first)
        top_down = planar(y, u, v)
    elif fmt == "RGB24":
        top_down = data.reshape(h, w, 3)
    elif fmt == "RGB32":
        top_down = data.reshape(h, w, 4)
    else:
        raise SystemExit("unknown format " + fmt)
    return top_down[::-1]


def main():
    with open(sys.argv[1]) as manifest:
        for line in manifest:
            fmt, w, h, src, dst = line.split()
            data = np.fromfile(src, dtype=np.uint8)
            out = convert(fmt, int(w), int(h), data)
            if out is not None:
                np.ascontiguousarray(out).tofile(dst)


if __name__ == "__main__":
    main()
