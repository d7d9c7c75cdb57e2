#!/usr/bin/env python3
"""An independent model of the built-in calculation, written from its rules and tables, and a
differential run against calc_run on random vehicles.

  calc_model.py CALC_RUN [--count N] [--seed S]

Numbers follow the script language: a JSON number that is integral and fits 32 bits is an
integer, every other one a float; integer / integer truncates toward zero. Exit status 0 when
every case agrees to the kopeck (costs) and to 1e-9 (every other number).
"""
import json
import math
import random
import subprocess
import sys

# ---------------------------------------------------------------- script arithmetic

def to_script(v):
    """A JSON value as the script receives it."""
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        if isinstance(v, float) and (not math.isfinite(v) or v != math.trunc(v)):
            return v
        i = int(v)
        if -2**31 <= i < 2**31:
            return i
        if 0 <= i < 2**32:
            return i - 2**32 if i >= 2**31 else i
        return float(v)
    if isinstance(v, list):
        return [to_script(x) for x in v]
    return {k: to_script(x) for k, x in v.items()}


def div(a, b):
    if isinstance(a, int) and isinstance(b, int):
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b >= 0) else -q
    return a / b

# ---------------------------------------------------------------- tables

ROADNORMS = {}
for code, ni in ((2, 1), (3, 2)):
    ROADNORMS[code] = {"season": 0, "Ni": ni}
for code, n1, n2, n3 in ((19, 4, 3, 3), (20, 5, 4, 3), (10, 5, 4, 4), (11, 6, 5, 4), (16, 6, 6, 6),
                         (12, 7, 6, 5), (17, 8, 6, 6), (13, 8, 7, 6), (18, 9, 7, 6), (14, 10, 8, 7),
                         (15, 11.5, 10.5, 9.5), (21, 4, 3, 2), (22, 11.5, 9, 8), (23, 8, 6, 5),
                         (24, 9, 7, 5), (25, 3.5, 3.5, 3.5), (26, 5, 5, 5), (27, 4.5, 4, 3.5),
                         (28, 4, 4, 4), (29, 7, 7, 7)):
    ROADNORMS[code] = {"season": 1, "N": (n1, n2, n3)}
CODES = list(ROADNORMS)

SPACING_TABLE = ((2.00, 10, 11.5), (1.65, 9, 10.5), (1.35, 8, 9.0), (1.00, 7, 8.0), (-1, 6, 7.0))

AXLE_TARIFF = ((0, 0, 0, 0), (10, 925, 785, 5260), (20, 1120, 950, 7710), (30, 2000, 1700, 10960),
               (40, 3125, 2660, 15190), (50, 4105, 3490, 21260), (60, 5215, 4430, 27330))
GROSS_TARIFF = ((0, 0), (5, 240), (7, 285), (10, 395), (15, 550), (20, 760), (25, 1035), (30, 1365),
                (35, 1730), (40, 2155), (45, 2670), (50, 3255))

GROSS_NORMS = {0: (18, 25, 32, 40), 1: (18, 25, 32, 40), 2: (40, 28, 36, 40), 3: (40, 28, 36, 40)}

# ---------------------------------------------------------------- the calculation

def interpolate(x, x1, y1, x2, y2):
    return div((x - x1) * (y2 - y1), (x2 - x1)) + y1


def step_tariff(table, col, excess):
    r = 0
    for i, row in enumerate(table):
        if row[0] < excess:
            r = i
    if r < len(table) - 1:
        return table[r + 1][col]
    a, b = table[-2], table[-1]
    return interpolate(excess, a[0], a[col], b[0], b[col])


def axle_norm(norm, axle):
    if norm["season"] == 1:
        g = axle["AxleGroupType"]
        return norm["N"][0] if g == 1 else norm["N"][1] if g == 2 else norm["N"][2]
    s = axle["MinSpacing"]
    value = 0
    for row in SPACING_TABLE:
        if s > row[0]:
            value = row[norm["Ni"]]
            break
    if norm["Ni"] == 1 and 1.30 < s <= 1.35 and (axle["AirSuspension"] or axle["Wheel"] > 1):
        value = 7.5
    return value


def gross_norm(d):
    n = d["AxleCount"]
    row = GROSS_NORMS.get(d["TrainType"])
    if row is None or n < 2:
        return 40
    return row[min(n, 5) - 2]


def half_up(value, scale):
    """Steps and the 2 % tolerance are decided on the excess rounded half up."""
    return math.floor(value * scale + 0.5) / scale


def tariff_of(item, norm, limit, weight):
    """Over, OverPercent and Tariff of a weight over a limit (the charged excess)."""
    over = weight - limit
    percent = over * 100.0 / limit          # floating point (the mended integer division)
    if item["IsAxleItem"]:
        col = 3 if norm["season"] == 1 else 2 if item["AirSuspension"] else 1
        return over, percent, step_tariff(AXLE_TARIFF, col, half_up(percent, 1000000.0))
    return over, percent, step_tariff(GROSS_TARIFF, 1, half_up(over, 1000.0))


def process_item(d, norm, item):
    item["Limit"] = item["Permit"] if item["Permit"] > item["Norm"] else item["Norm"]
    item["Over"] = item["OverPercent"] = item["Tariff"] = 0
    if not item["Weight"] > item["Limit"]:
        return
    if item["Permit"] > item["Norm"]:
        t_actual = tariff_of(item, norm, item["Norm"], item["Weight"])[2]
        t_allowed = tariff_of(item, norm, item["Norm"], item["Permit"])[2]
        item["Over"] = item["Weight"] - item["Limit"]
        item["OverPercent"] = item["Over"] * 100.0 / item["Limit"]
        item["Tariff"] = t_actual - t_allowed
    else:
        item["Over"], item["OverPercent"], item["Tariff"] = tariff_of(item, norm, item["Limit"], item["Weight"])
    if item["Error"] == 0 and not d["Precalc"]:
        item["Tariff"] = 0
    if half_up(item["OverPercent"], 1000000.0) <= 2:
        item["Tariff"] = 0


def route_part(d, part):
    norm = ROADNORMS[part["Roadnorm"]]
    permit = d.get("Permit")
    items = []
    for i, axle in enumerate(d["Axles"]):
        items.append({"Norm": axle_norm(norm, axle), "Weight": axle["ConsideredWeight"], "Error": axle["Error"],
                      "AirSuspension": axle["AirSuspension"], "IsAxleItem": True,
                      "Permit": permit["AxleWeight"][i] if permit is not None else 0})
    total = {"Norm": gross_norm(d), "Weight": d["ConsideredTotalWeight"], "Error": d["TotalError"],
             "AirSuspension": False, "IsAxleItem": False,
             "Permit": permit["TotalWeight"] if permit is not None else 0}
    damage = 0
    for item in items + [total]:
        process_item(d, norm, item)
        damage += item["Tariff"]
    return {"Axles": items, "TotalWeight": total, "Cost": damage * 1.0 * part["Km"] / 100.0 * d["Ttg"]}


class Range:
    def __init__(self):
        self.lo, self.hi, self.p = 0, 0, 0.0

    def add(self, lo, hi):
        if self.lo > lo or self.lo == 0:
            self.lo = lo
        if self.hi < hi:
            self.hi = hi

    def probability(self, value):
        if value < self.lo:
            self.p = 0
        elif value > self.hi:
            self.p = 1
        elif self.hi - self.lo > 0:
            self.p = div(value - self.lo, self.hi - self.lo)
        else:
            self.p = 0.5


def estimate(d):
    n = d["AxleCount"]
    gross = Range()
    axles = [Range() for _ in d["Axles"]]
    for code in d["ActiveRoadnorms"]:
        gross.add(*{2: (18, 18), 3: (25, 28), 4: (32, 36)}.get(n, (40, 40)))
        for r in axles:
            if code == 2:
                r.add(10, 10) if n == 2 else r.add(6, 10)
            elif code == 3:
                r.add(11.5, 11.5) if n == 2 else r.add(7.0, 11.5)
        norm = ROADNORMS.get(code)
        if norm is not None and norm["season"] == 1:
            n1, n2, n3 = norm["N"]
            for r in axles:
                r.add(*((n1, n1) if n == 2 else (n2, n1) if n == 3 else (n3, n1)))
    best = 0
    for i, r in enumerate([gross] + axles):
        r.lo *= 1.02
        r.hi *= 1.02
        r.probability(d["TotalWeight"] if i == 0 else d["Axles"][i - 1]["Weight"])
        if r.p > best:
            best = r.p
    table = lambda r: {"MinLimit": r.lo, "MaxLimit": r.hi, "Probability": r.p}
    return {"Axles": [table(r) for r in axles], "TotalWeight": table(gross),
            "ViolationScore": int(best * 100 + 0.5)}


def calculate(data):
    d = to_script(data)
    d["AxleCount"] = len(d["Axles"])
    sp = d["Spacing"]
    incomplete = (any(s <= 0 for s in sp) or "Automobile" not in d
                  or (d["Automobile"]["AxleCount"] != d["AxleCount"] and "Trailer" not in d)
                  or "RouteParts" not in d)
    for i, a in enumerate(d["Axles"]):
        a.setdefault("Wheel", 1)
        a.setdefault("AirSuspension", False)
        near = []
        if 0 < i <= len(sp):
            near.append(sp[i - 1])
        if i < len(sp):
            near.append(sp[i])
        a["MinSpacing"] = min(near) if near else 20
        a["ConsideredWeight"] = a["Weight"] - a["Error"] if a["Weight"] > a["Error"] else 0.0
    d["ConsideredTotalWeight"] = d["TotalWeight"] - d["TotalError"] if d["TotalWeight"] > d["TotalError"] else 0.0
    calc = {"TotalWeight": d["ConsideredTotalWeight"], "AxleWeight": [a["ConsideredWeight"] for a in d["Axles"]],
            "Spacing": list(sp)}
    result = {"Calculations": calc}
    if incomplete:
        result["Estimation"] = estimate(d)
    else:
        calc["RouteParts"] = [route_part(d, p) for p in d["RouteParts"]]
    return result

# ---------------------------------------------------------------- random vehicles

def number(rng, lo, hi, decimals):
    """Sometimes a whole number (it reaches the script as an integer), sometimes a decimal."""
    if rng.random() < 0.3:
        return rng.randint(int(lo), int(hi))
    return round(rng.uniform(lo, hi), decimals)


def vehicle(rng):
    n = rng.randint(2, 9) if rng.random() < 0.97 else 1
    axles = []
    for _ in range(n):
        a = {"Weight": number(rng, 1, 22, 2), "Error": rng.choice([0, 0, number(rng, 0, 1, 2), 0.1, 0.2]),
             "AxleGroupType": rng.randint(0, 5)}
        if rng.random() < 0.5:
            a["Wheel"] = rng.randint(1, 2)
        if rng.random() < 0.5:
            a["AirSuspension"] = rng.random() < 0.5
        if rng.random() < 0.3:
            a["Unload"] = rng.random() < 0.5
        axles.append(a)
    special = [1.0, 1.3, 1.32, 1.35, 1.65, 2.0, 1.31, 1.34]
    spacing = [rng.choice(special) if rng.random() < 0.25 else number(rng, 0.8, 8, 2) for _ in range(n - 1)]
    if rng.random() < 0.05 and spacing:
        spacing[rng.randrange(len(spacing))] = 0
    total = round(sum(a["Weight"] for a in axles) + rng.uniform(-1, 1), 2)
    if rng.random() < 0.2:
        total = int(total)
    d = {"Axles": axles, "Spacing": spacing, "TotalWeight": total,
         "TotalError": rng.choice([0, number(rng, 0, 3, 2), 1]),
         "ActiveRoadnorms": rng.sample(CODES, rng.randint(0, 4)),
         "Season": rng.random() < 0.1, "Ttg": rng.choice([1, 1.5, number(rng, 0.5, 3, 4)]),
         "FederalDistrict": rng.randint(1, 9), "Precalc": rng.random() < 0.2, "TrainType": rng.randint(0, 4)}
    if rng.random() < 0.95:
        d["Automobile"] = {"AxleCount": n if rng.random() < 0.85 else rng.randint(1, n)}
    if rng.random() < 0.3:
        d["Trailer"] = {"AxleCount": rng.randint(1, 4)}
    if rng.random() < 0.93:
        d["RouteParts"] = [{"Roadnorm": rng.choice(CODES), "Km": number(rng, 0.1, 900, 3),
                            "Significance": rng.randint(0, 3), "Pavement": 0, "Name": "part"}
                           for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.3:
        d["Permit"] = {"AxleWeight": [rng.choice([0, number(rng, 5, 16, 1)]) for _ in range(n)],
                       "TotalWeight": rng.choice([0, number(rng, 20, 60, 1)])}
    return d

# ---------------------------------------------------------------- comparison

def differences(expected, actual, path=""):
    """Paths where the two results disagree (costs to the kopeck, other numbers to 1e-9)."""
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return [path + ": not an object"]
        out = []
        for k, v in expected.items():
            if k not in actual:
                out.append(path + "/" + k + ": missing")
            else:
                out += differences(v, actual[k], path + "/" + k)
        return out
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return [path + ": length"]
        out = []
        for i, (e, a) in enumerate(zip(expected, actual)):
            out += differences(e, a, "%s/%d" % (path, i))
        return out
    if isinstance(expected, bool) or isinstance(actual, bool):
        return [] if expected == actual else ["%s: %r != %r" % (path, expected, actual)]
    tolerance = 0.005 if path.endswith("/Cost") else 1e-9
    if abs(expected - actual) > tolerance:
        return ["%s: model %r, script %r" % (path, expected, actual)]
    return []


def main():
    args = sys.argv[1:]
    calc_run = args[0]
    count = int(args[args.index("--count") + 1]) if "--count" in args else 10000
    seed = int(args[args.index("--seed") + 1]) if "--seed" in args else 1
    rng = random.Random(seed)
    inputs = [vehicle(rng) for _ in range(count)]
    text = "".join(json.dumps(d) + "\n" for d in inputs)
    run = subprocess.run([calc_run], input=text.encode(), capture_output=True, check=True)
    lines = run.stdout.decode("cp1251").splitlines()
    if len(lines) != count:
        print("calc_run gave %d lines for %d inputs" % (len(lines), count))
        return 1
    failed = 0
    estimates = 0
    for d, line in zip(inputs, lines):
        expected = calculate(json.loads(json.dumps(d)))
        actual = json.loads(line)
        estimates += "Estimation" in expected
        diff = ["calc_run failed"] if actual is False else differences(expected, actual)
        if diff:
            failed += 1
            if failed <= 5:
                print("disagreement on", json.dumps(d))
                for item in diff[:10]:
                    print("   ", item)
    print("%d vehicles, %d estimated, %d disagreements" % (count, estimates, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
