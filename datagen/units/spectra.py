"""The thirteen built-in stellar spectra: wavelength grids, photon irradiances, checks, headers.

Stated facts (sizes, stated columns, the totals the docstrings quote) come from
inputs/spectra/catalogue.json; the grids follow each table's stated spacing; every other
irradiance is the template of lib/stellar.py, corrected through the stated columns and scaled to
the quoted totals, rounded to six significant digits.
"""
import json
import math

from lib import cpp
from lib.check import require, require_equal
from lib.inputs import INPUTS
from lib import stellar
from lib.wavegrid import hydrogenic_lines, irregular, steps

CATALOGUE = "inputs/spectra/catalogue.json"

# Effective temperatures (K) of the photospheres.
TEFF = {
    "gj_436": 3400.0, "gj_3470": 3600.0, "hat_p_11": 4780.0, "hd_73583": 4510.0, "hd_85512": 4400.0,
    "hd_189733": 5050.0, "hd_209458": 6070.0, "kelt_9": 10170.0, "sun": 5772.0, "wasp_80": 4145.0,
}
# Stars hot enough to have no outer convection zone, hence no chromosphere or corona: their
# template is the photosphere alone, not the quiet-Sun emission (whose lines would otherwise be
# bent through the stated points by many orders of magnitude).
INACTIVE = {"kelt_9"}
STAR = {
    "gj_436_velmora_2": "gj_436", "gj_436_velmora": "gj_436", "gj_3470_carvonel": "gj_3470",
    "hat_p_11_pelvarin": "hat_p_11", "hd_73583_morvu": "hd_73583", "hd_85512_muscles": "hd_85512",
    "hd_189733_velmora": "hd_189733", "hd_209458_velmora": "hd_209458", "hd_209458_kirro": "hd_209458",
    "kelt_9_velmora": "kelt_9", "sun_dravel": "sun", "sun_grellum": "sun", "wasp_80_kirro_velmora": "wasp_80",
}
# Registration order.
ORDER = list(STAR)
# A free knot that has to rise or fall more than this (dex) above the line through its
# neighbours is no longer a smooth correction: the quoted total contradicts the stated columns.
MAX_BUMP_DEX = 2.5
SIGNIFICANT = 6
LYMAN_ALPHA = 1215.67

# The solar line table's line wavelengths: hydrogen-like ions of He, C, N, O, Ne, Mg, Si, S and Fe.
CHARGES = (2, 6, 7, 8, 10, 12, 14, 16, 26)


def _number(text):
    return math.inf if text == "inf" else float(text)


# --- grids ------------------------------------------------------------------------------------

def grid_gj_436_velmora():
    first, last = 5.49944, 912.4995
    # 1 A steps, stored to seven significant digits
    step = (last - first) / 907
    return [float(f"{first + j * step:.7g}") for j in range(908)]


def grid_gj_436_velmora_2():
    return grid_gj_436_velmora() + steps(908.0, 2988.0, 10.0) + [3008.0]


def grid_gj_3470_carvonel():
    return steps(10.0, 910.0, 10.0) + [915.0] + steps(920.0, 2800.0, 10.0)


def grid_hat_p_11_pelvarin():
    # 87 single points up to the first boundary, 114 boundaries every 5 A of which the 113
    # interior ones carry the values on either side, then single points to the red end
    below = irregular(1.5, 107.8, 88, 1)[:-1]
    edges = steps(107.8, 677.8, 5.0)
    doubled = [edges[0]] + [e for e in edges[1:-1] for _ in range(2)] + [edges[-1]]
    above = irregular(677.8, 9909.2, 256, 1, must=(1215.7,))[1:]
    return below + doubled + above


def grid_hd_73583_morvu():
    return steps(5.0, 1200.0, 5.0) + steps(1203.0, 1230.0, 1.0) + steps(1240.0, 4000.0, 10.0) + \
        steps(4050.0, 11950.0, 100.0)


def grid_hd_85512_muscles():
    lam = steps(5.0, 904.0, 1.0) + steps(904.0, 915.0, 1.0) + steps(921.0, 929.0, 1.0) + steps(921.0, 3040.0, 1.0)
    return lam


def grid_hd_189733_velmora():
    return steps(4.0, 912.0, 1.0) + steps(930.0, 3000.0, 10.0)


def grid_hd_209458_velmora():
    return irregular(8.0, 985.0, 100, 2, must=(303.78,)) + steps(995.0, 1205.0, 10.0) + \
        irregular(1205.0, 1225.0, 21, 2, must=(LYMAN_ALPHA,))[1:] + steps(1235.0, 9995.0, 10.0)


def grid_hd_209458_kirro():
    lam = irregular(7.0, 30.0, 7, 0)
    lam += irregular(30.0, 943.0, 105, 0, must=(304.0,))
    lam += irregular(943.0, 1162.0, 12, 0)
    lam += irregular(1162.0, 1224.0, 6, 0, must=(1216.0,))
    lam += irregular(1224.0, 1471.0, 11, 0)
    # 700 steps to 5007 A: 664 of 5 A and 36 of 6 A, the longer ones spread evenly
    six = 36
    x = 1471.0
    tail = []
    for k in range(700):
        x += 6.0 if (k + 1) * six // 700 > k * six // 700 else 5.0
        tail.append(x)
    require_equal(tail[-1], 5007.0, "hd_209458_kirro red end")
    return lam + tail


def grid_kelt_9_velmora():
    return steps(306.0, 916.0, 10.0) + [923.4] + steps(926.0, 10286.0, 10.0)


def grid_sun_dravel():
    return [0.999] + steps(1.0, 2400.0, 1.0)


def grid_sun_grellum():
    def off_grid(values):
        return [v for v in values if v != math.floor(v)]

    below = [18.62] + hydrogenic_lines(18.62, 453.0, CHARGES)[:329]
    require_equal(len(below), 330, "sun_grellum lines below 453 A")
    a = off_grid(hydrogenic_lines(465.22, 504.0, CHARGES))[:10]
    b = hydrogenic_lines(504.0, 700.0, CHARGES)[:30]
    c = off_grid(hydrogenic_lines(700.0, 879.0, CHARGES))[:12]
    d = off_grid(hydrogenic_lines(886.0, 912.0, CHARGES))[:1]
    for group, size in ((a, 10), (b, 30), (c, 12), (d, 1)):
        require_equal(len(group), size, "sun_grellum line group")
    first = sorted(below) + steps(453.0, 465.0, 1.0) + [465.22] + sorted(steps(466.0, 504.0, 1.0) + a) + \
        sorted(b) + sorted(steps(700.0, 879.0, 1.0) + c)
    # 886 A stands once more in place of 880 A
    return first + [886.0] + steps(881.0, 886.0, 1.0) + sorted(steps(887.0, 912.0, 1.0) + d)


def grid_wasp_80_kirro_velmora():
    lam = irregular(8.0, 8.714, 3, 3)
    lam += irregular(8.714, 100.346, 23, 3)
    lam += irregular(100.346, 141.579, 10, 3)
    lam += irregular(141.579, 171.672, 5, 3)
    lam += irregular(171.672, 1664.179, 75, 3, must=(303.78, LYMAN_ALPHA))
    return lam + steps(3970.0, 13390.0, 20.0)


# --- stated structure ---------------------------------------------------------------------------

def adjacent_repeats(lam):
    return [j for j in range(len(lam) - 1) if lam[j + 1] == lam[j]]


def step_backs(lam):
    return [j for j in range(len(lam) - 1) if lam[j + 1] < lam[j]]


# (adjacent repeats as first columns, step-backs as the column before) of the tables that have them
IRREGULAR = {
    "gj_436_velmora_2": ([], [907]),
    "hd_85512_muscles": ([899], [920]),
    "sun_grellum": ([], [615]),
}


# The stated spacing of each table, re-checked on the built grid independently of the builders:
# per ascending run, (first, last, step) segments whose wavelengths must be exactly first, first +
# step, ..., last (to `tol`), and single stated wavelengths, which together make up the whole run.
# Tables with irregular stretches list only their regular ones.
SPACING = {
    "gj_436_velmora_2": [[(5.49944, 912.4995, 1.0, 1e-4)], [(908.0, 2988.0, 10.0, 0.0), 3008.0]],
    "gj_436_velmora": [[(5.49944, 912.4995, 1.0, 1e-4)]],
    "gj_3470_carvonel": [[(10.0, 910.0, 10.0, 0.0), 915.0, (920.0, 2800.0, 10.0, 0.0)]],
    "hd_73583_morvu": [[(5.0, 1200.0, 5.0, 0.0), (1203.0, 1230.0, 1.0, 0.0), (1240.0, 4000.0, 10.0, 0.0),
                        (4050.0, 11950.0, 100.0, 0.0)]],
    "hd_189733_velmora": [[(4.0, 912.0, 1.0, 0.0), (930.0, 3000.0, 10.0, 0.0)]],
    "hd_209458_velmora": [[(985.0, 1205.0, 10.0, 0.0), (1225.0, 9995.0, 10.0, 0.0)]],
    "kelt_9_velmora": [[(306.0, 916.0, 10.0, 0.0), 923.4, (926.0, 10286.0, 10.0, 0.0)]],
    "sun_dravel": [[0.999, (1.0, 2400.0, 1.0, 0.0)]],
    "wasp_80_kirro_velmora": [[(3970.0, 13390.0, 20.0, 0.0)]],
}
PARTLY_IRREGULAR = {"hd_209458_velmora", "wasp_80_kirro_velmora"}


def check_spacing(name, lam):
    runs = stellar.ascending_runs(lam)
    for (start, end), segments in zip(runs, SPACING.get(name, [])):
        run = lam[start:end]
        for segment in segments:
            if isinstance(segment, float):
                require(segment in run, f"{name} lacks the stated {segment} A")
                continue
            first, last, step, tol = segment
            got = [v for v in run if first - tol <= v <= last + tol]
            n = round((last - first) / step) + 1
            require(len(got) == n and all(abs(v - (first + k * step)) <= tol for k, v in enumerate(got)),
                    f"{name} is not every {step} A from {first} to {last}")
        if name not in PARTLY_IRREGULAR:
            covered = sum(1 if isinstance(s, float) else round((s[1] - s[0]) / s[2]) + 1 for s in segments)
            require_equal(end - start, covered, f"{name} columns outside the stated spacing")
    if name == "hd_209458_kirro":
        # runs of 5 A steps joined by single 6 A steps from 1471 A on
        tail = lam[lam.index(1471.0):]
        gaps = [b - a for a, b in zip(tail, tail[1:])]
        require(set(gaps) <= {5.0, 6.0} and not any(a == b == 6.0 for a, b in zip(gaps, gaps[1:])),
                "hd_209458_kirro tail spacing")
    if name == "sun_grellum":
        # a 1 A grid from 453 to 504 A and from 700 to 912 A (bar the missing 880 A)
        grid = [float(v) for v in list(range(453, 505)) + list(range(700, 913)) if v != 880]
        require(set(grid) <= set(lam), "sun_grellum 1 A grid")


def check_grid(name, facts, lam):
    require_equal(len(lam), facts["N"], f"{name} N")
    for column in facts["columns"]:
        j, wavelength = column[0], float(column[1])
        require_equal(lam[j], wavelength, f"{name} wavelength of column {j}")
    repeats, backs = adjacent_repeats(lam), step_backs(lam)
    if name in IRREGULAR:
        require_equal((repeats, backs), IRREGULAR[name], f"{name} repeated and stepping-back columns")
    elif "pairs" in facts:
        require_equal(repeats, [p[0] for p in facts["pairs"]], f"{name} repeated wavelengths")
        for j, wavelength in facts["pairs"]:
            require_equal(lam[j], float(wavelength), f"{name} repeated wavelength at {j}")
        require_equal(backs, [], f"{name} step-backs")
    elif "repeated_pairs" in facts:
        require_equal(len(repeats), facts["repeated_pairs"], f"{name} repeated wavelengths")
        require_equal(repeats[0], facts["first_pair"], f"{name} first repeated wavelength")
        require_equal(backs, [], f"{name} step-backs")
    else:
        require_equal((repeats, backs), ([], []), f"{name} is strictly ascending")
    if name == "sun_grellum":
        require(880.0 not in lam, "sun_grellum holds 880 A")
        require_equal([j for j, v in enumerate(lam) if v == 886.0], [615, 621], "sun_grellum 886 A columns")
    if name == "hd_85512_muscles":
        # every 1 A from 5 to 3040 A apart from the stated exceptions
        require_equal(sorted(set(lam)), [float(v) for v in range(5, 3041) if not 916 <= v <= 920],
                      "hd_85512_muscles wavelengths")


# --- tables ---------------------------------------------------------------------------------------

def sig(x, digits=SIGNIFICANT):
    return float(f"{x:.{digits - 1}e}")


def pins_of(facts):
    pins = {}
    for column in facts["columns"]:
        if column[2] is not None:
            pins[column[0]] = float(column[2])
    for first, last, value in facts.get("equal_runs", ()):
        for j in range(first, last + 1):
            pins[j] = float(value)
    return pins


def targets_of(entries):
    out = []
    for entry in entries:
        if entry[0] == "band":
            out.append(("band", _number(entry[1]), _number(entry[2]), float(entry[3])))
        elif entry[0] == "density":
            out.append(("density", float(entry[1]), float(entry[2])))
        elif entry[0] == "sum":
            out.append(("sum", float(entry[1])))
        elif entry[0] in ("ionization_time", "kernel_ionization_time"):
            # hours at the given distance in au -> rate in s-1 at 1 au; the kernel's kind is the
            # rate the photoionization kernel gives with a finely sampled exact 1s cross section
            kind = "h_rate" if entry[0] == "ionization_time" else "h_rate_loglog"
            out.append((kind, float(entry[2]) ** 2 / (float(entry[1]) * 3600.0)))
        else:
            raise ValueError(entry)
    return out


def base_levels(lam, template, pins, targets):
    """Photosphere scaled to the reddest stated point beyond 2000 A; the emission short of the
    Lyman edge and beyond it each scaled to the first quoted total of its range, else to the
    stated points of that range."""
    red = [j for j in pins if lam[j] > 2000.0 and pins[j] > 0.0]
    k_phot = 0.0
    if red:
        j = max(red, key=lambda i: lam[i])
        k_phot = pins[j] / template.photosphere[j]
    base = [k_phot * p for p in template.photosphere]
    edge = stellar.LYMAN_EDGE
    ranges = (
        (lambda l: l >= edge, lambda t: t[0] == "band" and t[1] >= 900.0, (edge, 1700.0)),
        (lambda l: l < edge, lambda t: t[0] == "sum" or (t[0] == "band" and t[2] <= 1000.0), (0.0, edge)),
    )
    for inside, quoted, (lo, hi) in ranges:
        part = [e if inside(l) else 0.0 for l, e in zip(lam, template.emission)]
        k = None
        chosen = [t for t in targets if quoted(t)]
        if chosen:
            t = chosen[0]
            have, unit = stellar.measure(t, lam, base), stellar.measure(t, lam, part)
            if t[-1] > have and unit > 0.0:
                k = (t[-1] - have) / unit
        if k is None:
            logs = [math.log((pins[j] - base[j]) / part[j]) for j in pins
                    if lo <= lam[j] < hi and pins[j] > base[j] and part[j] > 0.0]
            k = math.exp(sum(logs) / len(logs)) if logs else 1.0
        base = [b + k * e for b, e in zip(base, part)]
    return base


def build(name, facts, lam, prefix=None):
    """The photon irradiances of one table and the quoted totals found contradicted."""
    if prefix is not None:
        # the stated shared prefix is copied bit for bit; the continuation, its own ascending
        # run, is fitted alone so that the prefix's stated points do not bend it
        n = len(prefix)
        tail = dict(facts, N=facts["N"] - n,
                    columns=[[c[0] - n] + c[1:] for c in facts["columns"] if c[0] >= n],
                    targets=[t for t in facts["targets"] if t[0] == "band" and _number(t[1]) >= 912.0])
        values, fitted, contradictions = build(name, tail, lam[n:])
        return list(prefix) + values, fitted, contradictions
    per_column = name == "sun_grellum"
    template = stellar.Template(lam, TEFF[STAR[name]], per_column=per_column, active=STAR[name] not in INACTIVE)
    pins = pins_of(facts)
    targets = targets_of(facts["targets"])
    base = base_levels(lam, template, pins, targets)
    # runs of one repeated value fill a gap: only their first column shapes the correction
    fillers = {j for first, last, _ in facts.get("equal_runs", ()) for j in range(first + 1, last + 1)}
    fit = stellar.Fit(lam, base, pins, targets, per_column, fillers)
    require(fit.solve(), f"{name}: the targeted totals do not converge")
    fitted = list(zip(targets, fit.bumps()))
    for t, bump in fitted:
        require(abs(bump) <= MAX_BUMP_DEX, f"{name}: {t} needs a correction of {bump:.2f} dex")
    values = [v if j in pins else sig(v) for j, v in enumerate(fit.values())]
    # the quoted totals that the stated columns contradict stay contradicted
    contradictions = []
    for entry in facts["contradicted"]:
        t = targets_of([entry[:-1]])[0]
        if t[0] == "density" and not min(lam) <= t[1] <= max(lam):
            contradictions.append((t, None))
            continue
        trial = stellar.Fit(lam, base, pins, targets + [t], per_column, fillers)
        converged = trial.solve()
        bump = trial.bumps()[-1] if converged else math.inf
        require(abs(bump) > MAX_BUMP_DEX, f"{name}: {t} is not contradicted (correction {bump:.2f} dex)")
        contradictions.append((t, bump))
    return values, fitted, contradictions


def half_unit(text):
    """Half a unit in the last digit of a quoted number: '0.86' -> 0.005, '1.6e7' -> 5e5."""
    mantissa, _, exponent = text.partition("e")
    decimals = len(mantissa.partition(".")[2])
    return 0.5 * 10.0 ** (int(exponent or 0) - decimals)


def check_values(name, facts, lam, phi):
    require(all(v >= 0.0 and math.isfinite(v) for v in phi), f"{name} has a negative or non-finite value")
    zeros = [j for j, v in enumerate(phi) if v == 0.0]
    require_equal(zeros, [facts["zero_column"]] if "zero_column" in facts else [], f"{name} zero columns")
    for column in facts["columns"]:
        if column[2] is not None:
            require_equal(phi[column[0]], float(column[2]), f"{name} value of column {column[0]}")
    for first, last, value in facts.get("equal_runs", ()):
        require(all(phi[j] == float(value) for j in range(first, last + 1)), f"{name} run at {first}..{last}")
        require(phi[first - 1] != float(value) or first - 1 in range(first, last + 1),
                f"{name} run at {first} starts earlier")
        require(phi[last + 1] != float(value), f"{name} run at {last} goes on")
    for j in adjacent_repeats(lam) if "pairs" in facts or "repeated_pairs" in facts else ():
        require(phi[j] != phi[j + 1], f"{name} columns {j} and {j + 1} share a wavelength and a value")
    for entry, t in zip(facts["targets"], targets_of(facts["targets"])):
        got = stellar.measure(t, lam, phi, per_column=name == "sun_grellum")
        if t[0].startswith("h_rate"):
            # the quoted time, to its stated digits
            hours = float(entry[2]) ** 2 / (got * 3600.0)
            require(abs(hours - float(entry[1])) <= half_unit(entry[1]), f"{name}: ionization time {hours!r} h")
        else:
            require(abs(got - t[-1]) <= half_unit(entry[-1]), f"{name}: {t} comes to {got!r}")


def header(name, lam, phi):
    parts = [cpp.int_constant("N", len(lam)),
             "// Wavelength, A.\n" + cpp.double_array("lambda", lam),
             "// Photon irradiance at 1 au, photons s-1 cm-2 A-1.\n" + cpp.double_array("E_q", phi)]
    return cpp.header(CATALOGUE, f"quoral::spectrum::data::{name}", parts)


GRIDS = {name: globals()["grid_" + name] for name in ORDER}


def tables():
    catalogue = json.loads((INPUTS / "spectra" / "catalogue.json").read_text())["spectra"]
    require_equal(list(catalogue), ORDER, "spectrum order")
    out, report = {}, {}
    for name in ["gj_436_velmora"] + [n for n in ORDER if n != "gj_436_velmora"]:
        facts = catalogue[name]
        lam = GRIDS[name]()
        check_grid(name, facts, lam)
        check_spacing(name, lam)
        prefix = out["gj_436_velmora"][1] if name == "gj_436_velmora_2" else None
        phi, fitted, contradictions = build(name, facts, lam, prefix)
        check_values(name, facts, lam, phi)
        out[name] = (lam, phi)
        report[name] = (fitted, contradictions)
    first, second = out["gj_436_velmora"], out["gj_436_velmora_2"]
    require(first[0] == second[0][:908] and first[1] == second[1][:908], "GJ 436 shared prefix")
    return out, report


def generate(out):
    built, _ = tables()
    for name in ORDER:
        lam, phi = built[name]
        out.header(f"quoral/spectrum/data/{name}.hpp", header(name, lam, phi))
