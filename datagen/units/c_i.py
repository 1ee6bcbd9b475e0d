"""C I (neutral carbon): 158 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Stated values come from inputs/c_i.txt and are kept exactly. Open values come from the published
data of inputs/real/c_i/ (lib/real.py) where they cover them: energies from NIST's level list,
oscillator strengths from NIST's lines, collision strengths of the ground configuration from the
R-matrix data, cross sections from Verner et al.'s fit and Lightweaver's tables; every other value
from the models here and in lib/, anchored on the stated and published ones, and the cooling
efficiency is the published column. The physics checks of lib/physics.py run on the result.
Every stated constraint is checked here after rounding, and a failed check fails the build.
"""
import bisect
import math

from lib import ion, physics, real
from lib.check import require, require_equal
from lib.collision import K_B, power_law, van_regemorter
from lib.hydrogen import oscillator_strength as hydrogen_f
from lib.levels import effective_n, ordered_in_gaps, rydberg_constant
from lib.oscillator import ls_allowed, model_f, multiplet_f
from lib import photoionization as pi_model
from lib.photoionization import sig
from lib.terms import Key

H_EV = 4.135667696e-15          # Planck constant, eV s


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights

PARENT = [(2, 0, 2), (2, 1, 1)]      # C II 2s2 2p: the parent of every Rydberg series here
SEPARATION = 1e-5                    # eV between neighbouring terms the index order forces apart


def energies(facts, extra_fixed):
    """Stated energies as given; NIST's (g-weighted over the named levels) for every other term
    NIST lists; Rydberg-Ritz on the C II 2p ground for the rest of each series, with the quantum
    defect of the series' nearest stated or NIST member (per J where the name gives J); the
    short-named groups between their neighbours. Then ascending with the term numbering, moved
    as little as possible (never sorted into another term's place). Returns (E, origin, defect)
    with the mean defect per (l, 2S + 1) of the NIST triplet and singlet series."""
    terms, sc = facts.terms, facts.scalars
    I = sc["I"]
    R = rydberg_constant(sc["M"])
    stated = facts.per_term("E_K")
    raw, origin = [None] * facts.K, {}
    for k, t in enumerate(terms):
        if k in stated:
            raw[k], origin[("E", k)] = stated[k], "stated"
        elif not t.short and real.energy("c_i", t) is not None:
            raw[k], origin[("E", k)] = real.energy("c_i", t), "real"

    def series(t, with_J):
        key = t.key()
        if key is None or not t.rydberg_series(PARENT):
            return None
        return (t.outer[1], key.S2, key.L, tuple(key.Js or ()) if with_J else None)

    known = {}
    for k, t in enumerate(terms):
        if raw[k] is not None and series(t, True) is not None and raw[k] < I:
            d = t.outer[0] - effective_n(I - raw[k], R)
            for with_J in (True, False):
                known.setdefault(series(t, with_J), []).append((t.outer[0], d))
    defect = {}
    for (l, S2, _, Js), members in known.items():
        if Js is None:
            defect.setdefault((l, S2), []).extend(d for _, d in members)
    defect = {key: sum(v) / len(v) for key, v in defect.items()}
    for k, t in enumerate(terms):
        if raw[k] is not None or series(t, True) is None:
            continue
        n = t.outer[0]
        members = known.get(series(t, True)) or known.get(series(t, False))
        if members:
            near = min(abs(m - n) for m, _ in members)
            ds = [d for m, d in members if abs(m - n) == near]
            d = sum(ds) / len(ds)
        else:
            d = defect[(t.outer[1], t.S2)]
        raw[k], origin[("E", k)] = I - R / (n - d) ** 2, "model"
    fixed = dict(stated)
    fixed.update(extra_fixed)
    for k in extra_fixed:
        origin[("E", k)] = "stated"
    # Terms outside the series (the short-named groups) stand where the numbering puts them:
    # between the values of their neighbours.
    have = [k for k in range(len(raw)) if raw[k] is not None]
    for k in range(len(raw)):
        if raw[k] is None:
            a = max(j for j in have if j < k)
            b = min(j for j in have if j > k)
            raw[k] = raw[a] + (raw[b] - raw[a]) * (k - a) / (b - a)
            origin[("E", k)] = "model"
    return ordered_in_gaps(raw, fixed, SEPARATION), origin, defect


def check_energies(E, stated, lv, I):
    require_equal(len(E), lv.int("K"), "number of energies")
    for k, v in stated.items():
        require_equal(E[k], v, f"E_K[{k}]")
    eq = lv.ints("equal")
    de = lv.ints("descent")
    for k in range(len(E) - 1):
        if [k, k + 1] == eq:
            require(E[k] == E[k + 1], "E_K[%d] and E_K[%d] must be equal", k, k + 1)
        elif [k, k + 1] == de:
            require(E[k] > E[k + 1], "E_K[%d] must exceed E_K[%d]", k, k + 1)
            require_equal(round(E[k] - E[k + 1], 6), lv.float("descent_by"), "size of the descent")
        else:
            require(E[k] < E[k + 1], "E_K not ascending at %d", k)
    require(all(e < I for e in E), "an energy at or above the ionization energy")
    require_equal(round(I - E[-1], 3), lv.float("top_gap"), "gap of the highest term below I")


def weights(facts, lv):
    g = facts.weights()
    terms, g_short = facts.terms, facts.stated_g
    require_equal(set(g_short), {k for k, t in enumerate(terms) if t.short}, "short-named weights")
    require_equal(sum(g), float(lv.int("g_sum")), "sum of the statistical weights")
    for k, v in ((int(a), float(b)) for a, b in lv.all("g")):
        require_equal(g[k], v, f"g_K[{k}]")
    require(all(v > 0 and v == int(v) for v in g), "weights must be positive integers")
    return g


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def allowed_rows_cols(fs, K):
    rows = [k for k in range(fs.int("rows_last") + 1) if k not in set(fs.ints("rows_except"))]
    cols = [k for k in range(fs.int("cols_first"), K) if k not in set(fs.ints("cols_except"))]
    require_equal(len(rows), fs.int("rows_count"), "rows with oscillator strengths")
    require_equal(len(cols), fs.int("cols_count"), "columns with oscillator strengths")
    return rows, cols


def stated_f(fs):
    out, complete_rows = {}, []
    for v in fs.all("row"):
        i = int(v[0])
        complete_rows.append(i)
        for a in range(1, len(v), 2):
            out[(i, int(v[a]))] = float(v[a + 1])
    for v in fs.all("entry"):
        out[(int(v[0]), int(v[1]))] = float(v[2])
    return out, complete_rows


def whole_term_name(t):
    """The name of the whole LS term of a level's name (its J digits dropped)."""
    digits = t.term.digits if t.term is not None else ""
    return t.name[:len(t.name) - len(digits)]


# NIST's J-resolved lines of a multiplet stand as listed where their sums over J' agree within this
# factor over the lower levels (inside the 10 % the LS sum rule allows); otherwise the levels share
# NIST's multiplet strength by the LS factors.
SUM_RULE_KEPT = 1.09


class Lines:
    """Every line the stated rows and columns allow, with its value and where the value comes
    from: the stated entries; NIST's line where NIST lists the J pair; otherwise the multiplet's
    strength through the LS line-strength factors, anchored on its stated members, else on its
    NIST members, else on NIST's multiplet value, else on a Kramers strength calibrated on NIST's
    multiplets."""

    def __init__(self, terms, E, nstar, fs, Z):
        self.terms, self.E, self.nstar, self.Z = terms, E, nstar, Z
        self.keys = [t.key() for t in terms]
        self.rows, self.cols = allowed_rows_cols(fs, len(terms))
        self.fixed, self.complete = stated_f(fs)
        self.level = {}          # (term, J) -> k; (term, None) -> k of a whole term
        for k, key in enumerate(self.keys):
            if key is not None:
                self.level[(physics.term_of(key), key.Js[0] if key.Js else None)] = k
        self._real, self._multiplets, self._ls = {}, {}, {}
        self.scale = self._calibration()

    def real_line(self, i, j):
        if (i, j) not in self._real:
            found = real.oscillator_strength("c_i", self.terms[i], self.terms[j])
            self._real[(i, j)] = None if found is None else found[0]
        return self._real[(i, j)]

    def members(self, i, j):
        """Every pair of levels of the two terms of (i, j) in the project's terms."""
        a, b = physics.term_of(self.keys[i]), physics.term_of(self.keys[j])
        lo = [k for (t, _), k in self.level.items() if t == a]
        up = [k for (t, _), k in self.level.items() if t == b]
        return [(p, q) for p in lo for q in up if self.ls(p, q) > 0]

    def ls(self, i, j):
        if (i, j) not in self._ls:
            self._ls[(i, j)] = physics.ls_factor(self.keys[i], self.keys[j])
        return self._ls[(i, j)]

    def _kramers(self, i, j):
        return multiplet_f(self.terms[i], self.terms[j], self.nstar[i], self.nstar[j], self.Z)

    def _calibration(self):
        """Geometric mean of NIST's multiplet f over Kramers' for the same-spin multiplets NIST
        lists among these terms."""
        seen, logs = set(), []
        for i, ki in enumerate(self.keys):
            for j, kj in enumerate(self.keys):
                if ki is None or kj is None or self.E[j] <= self.E[i] or ki.S2 != kj.S2 or not ls_allowed(ki, kj):
                    continue
                pair = (physics.term_of(ki), physics.term_of(kj))
                if pair in seen:
                    continue
                seen.add(pair)
                found = real.oscillator_strength("c_i", whole_term_name(self.terms[i]), whole_term_name(self.terms[j]))
                model = self._kramers(i, j)
                if found is not None and found[0] > 0 and model > 0:
                    logs.append(math.log(found[0] / model))
        return math.exp(sum(logs) / len(logs))

    def value(self, i, j):
        """(f, origin) of the line (i, j)."""
        if (i, j) in self.fixed:
            return self.fixed[(i, j)], "stated"
        a, b = self.keys[i], self.keys[j]
        if a is None or b is None:
            return self.scale * self._kramers(i, j), "model"
        if a.S2 != b.S2:
            # Intercombination lines: no LS split to anchor on.
            r = self.real_line(i, j)
            if r is not None:
                return r, "real"
            share = (self.terms[j].weight() / self.terms[j].term_weight()) if b.Js else 1.0
            return self.scale * self._kramers(i, j) * share, "model"
        f_M, use_real = self.multiplet(i, j)
        if use_real:
            return self.real_line(i, j), "real"
        return sig(f_M * self.ls(i, j), 3), "model"

    def multiplet(self, i, j):
        """(strength f_M of the multiplet of (i, j), whether NIST's J lines stand as they are).
        NIST's lines stand where NIST lists every pair of levels the terms here have and its sums
        over J' agree within SUM_RULE_KEPT over the lower levels; otherwise the levels share the
        multiplet's strength by LS: the stated members', else NIST's multiplet value (or the mean
        strength of its lines), else Kramers' calibrated."""
        M = (physics.term_of(self.keys[i]), physics.term_of(self.keys[j]))
        if M in self._multiplets:
            return self._multiplets[M]
        members = self.members(i, j)
        stated = [p for p in members if p in self.fixed]
        if stated:
            out = (sum(self.fixed[p] / self.ls(*p) for p in stated) / len(stated), False)
        else:
            listed = {p: self.real_line(*p) for p in members}
            known = [p for p, v in listed.items() if v is not None]
            sums = {}
            for (p, q), v in listed.items():
                sums.setdefault(p, 0.0)
                sums[p] += v or 0.0
            found = real.oscillator_strength("c_i", whole_term_name(self.terms[i]), whole_term_name(self.terms[j]))
            if known and len(known) == len(members) and max(sums.values()) <= SUM_RULE_KEPT * min(sums.values()):
                out = (None, True)
            elif found is not None:
                out = (found[0], False)
            elif known:
                out = (sum(listed[p] / self.ls(*p) for p in known) / len(known), False)
            else:
                out = (self.scale * self._kramers(i, j), False)
        self._multiplets[M] = out
        return out


def line_units(lines, cells):
    """Sets of lines that may be stored together without breaking the LS sum rule: for a lower
    level, every line to the upper term's J levels that LS allows (a "complete" level); a level
    whose upper levels the stated columns cut short only where it stays its multiplet's single
    lower level (`exclusive` names the multiplet); an intercombination line alone in its term
    pair; a line to or from a short-named term by itself. Returns [(lines, group, alone, forced)]:
    a unit `alone` must be the only one of its group stored."""
    terms, keys = lines.terms, lines.keys
    rows = [i for i in lines.rows if i not in lines.complete]
    cols = set(lines.cols)
    fixed = lines.fixed
    fixed_multiplets = {(physics.term_of(keys[i]), physics.term_of(keys[j])) for i, j in fixed
                        if keys[i] is not None and keys[j] is not None}
    units = []
    done = set()
    for i in rows:
        for j in sorted(cols):
            if j <= i or lines.E[j] <= lines.E[i]:
                continue
            a, b = keys[i], keys[j]
            if a is None or b is None:
                if terms[i].odd != terms[j].odd and (i, j) not in fixed:
                    units.append(([(i, j)], None, False, False))
                continue
            if not ls_allowed(a, b):
                continue
            M = (physics.term_of(a), physics.term_of(b))
            if a.S2 != b.S2:
                if (i, j) not in fixed and M not in fixed_multiplets:
                    units.append(([(i, j)], M, True, False))
                continue
            if (i, M) in done:
                continue
            done.add((i, M))
            # The lower level's lines to every J' of the upper term.
            want = [b] if not b.Js else [physics.with_J(b, J) for J in b.all_J()]
            need, complete = [], True
            for w in want:
                if physics.ls_factor(a, w) <= 0:
                    continue
                k = lines.level.get((M[1], w.Js[0] if w.Js else None))
                if k is None or k not in cols or k <= i or lines.E[k] <= lines.E[i]:
                    complete = False
                    continue
                need.append((i, k))
            if not need:
                continue
            forced = any(p in fixed for p in need)
            if complete:
                units.append((need, M, False, forced))
            elif not forced and M not in fixed_multiplets:
                units.append((need, M, True, False))
    return units


def oscillator_strengths(terms, E, nstar, fs, cells, Z):
    """The stated entries, and whole LS units of lines (see line_units) chosen within the stated
    rows, columns and counts: first the units that complete stated lines' levels, then those NIST
    lists, then the strongest model ones, every stated row and column given at least one line.
    Returns ({(i, j): f}, {(i, j): origin}, the Lines)."""
    lines = Lines(terms, E, nstar, fs, Z)
    f_min, f_max = fs.float("min"), fs.float("max")
    fixed = lines.fixed
    units = []
    for members, group, alone, forced in line_units(lines, cells):
        vals = {p: lines.value(*p) for p in members}
        if not forced and any(not f_min <= v < f_max for v, _ in vals.values()):
            continue
        if group is not None and alone and len(members) == 1 and lines.keys[members[0][0]].S2 != lines.keys[members[0][1]].S2 \
                and vals[members[0]][0] > physics.WEAK_F:
            continue    # an intercombination line as strong as allowed ones: LS coupling fails there
        units.append(dict(lines=members, vals=vals, group=group, alone=alone, forced=forced,
                          real=sum(1 for v, o in vals.values() if o == "real"),
                          strength=max(v for v, _ in vals.values()),
                          n_in=sum(1 for p in members if p in cells)))
    chosen = {p: (v, "stated") for p, v in fixed.items()}
    budget = {True: fs.int("both"), False: fs.int("f_only")}
    used = {True: sum(1 for p in chosen if p in cells), False: sum(1 for p in chosen if p not in cells)}
    taken = {}     # group -> "alone" | "shared"

    def fits(u, exact=False):
        if any(p in chosen for p in u["lines"]):
            return False
        if u["group"] is not None and (taken.get(u["group"]) == "alone" or (u["alone"] and u["group"] in taken)):
            return False
        n_in = u["n_in"]
        return used[True] + n_in <= budget[True] and used[False] + len(u["lines"]) - n_in <= budget[False]

    def take(u):
        for p in u["lines"]:
            chosen[p] = u["vals"][p]
            used[p in cells] += 1
        if u["group"] is not None:
            taken[u["group"]] = "alone" if u["alone"] else "shared"

    for u in units:
        if u["forced"]:
            u["lines"] = [p for p in u["lines"] if p not in fixed]
            u["n_in"] = sum(1 for p in u["lines"] if p in cells)
            require(fits(u), "lines completing the stated ones do not fit")
            take(u)

    def best(pool):
        pool = [u for u in pool if fits(u)]
        return min(pool, key=lambda u: (u["alone"], -u["real"], -u["strength"])) if pool else None

    rank = sorted(units, key=lambda u: (u["alone"], -u["real"], -u["strength"]))
    # The collision-table pairs are few: every unit that has some goes first.
    for u in rank:
        if u["n_in"] and fits(u):
            take(u)
    # Every stated row and column gets a line.
    for side, wanted in ((0, lines.rows), (1, lines.cols)):
        for k in wanted:
            if not any(p[side] == k for p in chosen):
                u = best([u for u in units if any(p[side] == k for p in u["lines"])])
                require(u is not None, "no line for %s %d", ("row", "column")[side], k)
                take(u)
    for u in rank:
        if fits(u):
            take(u)
    require_equal(used, budget, "lines with and without a collision table")
    # The stated smallest value: the weakest model line that no multiplet ties to others.
    alone = [u["lines"][0] for u in units if (u["alone"] or u["group"] is None) and len(u["lines"]) == 1
             and u["lines"][0] in chosen and chosen[u["lines"][0]][1] == "model"]
    weakest = min(alone, key=lambda p: (chosen[p][0], p))
    chosen[weakest] = (f_min, "model")
    return {p: v for p, (v, _) in chosen.items()}, {p: o for p, (_, o) in chosen.items()}, lines


def check_f(f, fs, cells, K):
    rows, cols = allowed_rows_cols(fs, K)
    require_equal(len(f), fs.int("count"), "oscillator strengths stored")
    require(all(i < j for i, j in f), "an oscillator strength off the upper triangle")
    require_equal(sorted({i for i, _ in f}), rows, "rows with oscillator strengths")
    require_equal(sorted({j for _, j in f}), cols, "columns with oscillator strengths")
    values = list(f.values())
    require(all(v > 0 for v in values), "a non-positive oscillator strength")
    require_equal(min(values), fs.float("min"), "smallest oscillator strength")
    require_equal(max(values), fs.float("max"), "largest oscillator strength")
    top = [p for p, v in f.items() if v == fs.float("max")]
    require_equal(top, [tuple(fs.ints("max_at"))], "position of the largest oscillator strength")
    fixed, complete = stated_f(fs)
    for p, v in fixed.items():
        require_equal(f.get(p), v, f"f_KK{p}")
    for i in complete:
        require_equal(sorted(p for p in f if p[0] == i), sorted(p for p in fixed if p[0] == i),
                      f"complete row {i}")
    both = sum(1 for p in f if p in cells)
    require_equal(both, fs.int("both"), "pairs with both tables")
    require_equal(len(f) - both, fs.int("f_only"), "pairs with only an oscillator strength")
    require_equal(len(cells) - both, fs.int("collision_only"), "pairs with only a collision table")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_cells(cs):
    """{(i, j): grid name} of every filled cell."""
    cells = {}
    last = cs.int("last_A")
    for i in range(last + 1):
        for j in range(i + 1, last + 1):
            cells[(i, j)] = "A"
    for v in cs.all("B"):
        bar = v.index("|")
        for i in (int(x) for x in v[:bar]):
            for j in (int(x) for x in v[bar + 1:]):
                require((i, j) not in cells, "cell [%d][%d] on two grids", i, j)
                cells[(i, j)] = "B"
    return cells


def loglog(x, y, v):
    """y at v, log-log between the points of an ascending x; the end values' course beyond."""
    m = min(max(bisect.bisect_right(x, v) - 1, 0), len(x) - 2)
    w = math.log(v / x[m]) / math.log(x[m + 1] / x[m])
    return math.exp(math.log(y[m]) + w * math.log(y[m + 1] / y[m]))


def van_regemorter_calibration():
    """How far Van Regemorter's neutral-atom formula falls short for neutral hydrogen: Anderson et
    al.'s 1s -> n effective collision strengths over it, geometric mean over n = 2 to 5, per
    temperature ([T], [factor])."""
    ry = 13.605693122994
    per_n = []
    for n in range(2, 6):
        T, Y = real.hydrogen_collision_strength(n)
        model = van_regemorter(ry * (1 - 1 / n ** 2), 2.0, float(hydrogen_f(1, n)), T, ry)
        per_n.append([math.log(y / v) for y, v in zip(Y, model)])
    return T, [math.exp(sum(col) / len(col)) for col in zip(*per_n)]


def published_row(terms, i, j, grid, course):
    """The R-matrix effective collision strengths of (i, j) on the grid, log-log within the file's
    temperatures; beyond them the course of `course` (a row on the same grid), met at the file's
    end point. None where the file has no such pair."""
    found = real.collision_strength("c_i", terms[i], terms[j])
    if found is None:
        return None
    T, Y = found
    lo, hi = loglog(grid, course, T[0]), loglog(grid, course, T[-1])
    return [loglog(T, Y, t) if T[0] <= t <= T[-1] else
            (Y[0] * c / lo if t < T[0] else Y[-1] * c / hi) for t, c in zip(grid, course)]


def collision_strengths(terms, E, g, nstar, lines, cells, cs, R):
    """Rows of every filled cell, with where each comes from: the stated cells as given; the
    R-matrix rows of the ground configuration (lib/real.py) where they reach, beyond the file's
    temperatures along the stated 2p2 3P0 - 1D2 row; otherwise a term-pair model split among the
    J levels by their weights, anchored on the pair's stated or published cells where it has any:
    Van Regemorter for dipole-allowed term pairs (the multiplet f of the oscillator strengths),
    scaled by what it misses for neutral hydrogen against Anderson et al.; for the others a mild
    power law fitted to the stated and published forbidden cells. Grid B cells take the
    near-threshold course of the stated grid B cell [0][39], steeper in proportion to the
    excitation energy."""
    grids = {v[0]: [float(x) for x in v[1:]] for v in cs.all("grid")}
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    keys = lines.keys
    TA, TB = grids["A"], grids["B"]
    t_ref = 1e4
    at = {T: c for c, T in enumerate(TA)}
    anchors, origin = {}, {}
    for p, row in stated.items():
        anchors[p], origin[("collision",) + p] = row, "stated"
    for (i, j), grid in sorted(cells.items()):
        if (i, j) not in stated and grid == "A":
            row = published_row(terms, i, j, TA, stated[(0, 3)])
            if row is not None:
                anchors[(i, j)], origin[("collision", i, j)] = row, "real"

    def group_of(i, j):
        a, b = keys[i], keys[j]
        if a is None or b is None or not a.Js or not b.Js or physics.term_of(a) == physics.term_of(b):
            return (i, j)
        return (physics.term_of(a), physics.term_of(b), cells[(i, j)])

    def term_weight(k):
        return keys[k].weight() if keys[k] is not None and keys[k].Js else g[k]

    # Power law fitted to the stated and published cells, all of which join levels of equal
    # parity: amplitude c (g_i g_j / (g_i + g_j)) (n*_i n*_j)^beta at t_ref, slope alpha.
    forbidden = [(p, row) for p, row in anchors.items() if cells[p] == "A"]
    for (i, j), _ in forbidden:
        require(terms[i].odd == terms[j].odd, "stated cell [%d][%d] is not a forbidden pair", i, j)
    alpha = sum(math.log10(row[at[1e5]] / row[at[1e4]]) for _, row in forbidden) / len(forbidden)
    xs = [math.log(nstar[i] * nstar[j]) for (i, j), _ in forbidden]
    ys = [math.log(row[at[t_ref]] / (g[i] * g[j] / (g[i] + g[j]) * K_B * t_ref / (K_B * t_ref + E[j] - E[i])))
          for (i, j), row in forbidden]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    beta = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    c = math.exp(my - beta * mx)
    cal_T, cal = van_regemorter_calibration()

    def term_model(members, temps):
        """Collision strength of the whole term pair that `members` belong to."""
        w = [g[i] * g[j] for i, j in members]
        dE = sum(x * (E[j] - E[i]) for x, (i, j) in zip(w, members)) / sum(w)
        i, j = members[0]
        gi, gj = term_weight(i), term_weight(j)
        ni = sum(x * nstar[p] for x, (p, _) in zip(w, members)) / sum(w)
        nj = sum(x * nstar[q] for x, (_, q) in zip(w, members)) / sum(w)
        a, b = keys[i], keys[j]
        allowed = terms[i].odd != terms[j].odd and (a is None or b is None or (a.S2 == b.S2 and ls_allowed(
            Key(a.shells, a.parents, a.S2, a.L, a.odd), Key(b.shells, b.parents, b.S2, b.L, b.odd))))
        if allowed:
            f_M = [lines.value(p, q)[0] / (lines.ls(p, q) if a is not None and b is not None else 1.0)
                   for p, q in members if a is None or b is None or lines.ls(p, q) > 0]
            f_M = sum(f_M) / len(f_M)
            row = [v * loglog(cal_T, cal, min(max(T, cal_T[0]), cal_T[-1]))
                   for v, T in zip(van_regemorter(dE, gi, f_M, temps, R), temps)]
        else:
            amp = c * gi * gj / (gi + gj) * (ni * nj) ** beta
            row = [v * K_B * T / (K_B * T + dE) for v, T in zip(power_law(amp, alpha, temps, t_ref), temps)]
        # Like a probability, a collision strength saturates: Y / (1 + Y / cap) stays below the
        # stated maximum.
        return [v / (1.0 + v / cap) for v in row], gi * gj, dE

    y_max, y_min = cs.float("max"), cs.float("min")
    cap = y_max
    floor = sig(y_min * 1.02, 3)
    max_at = {(int(v[0]), int(v[1])): int(v[2]) for v in cs.all("max_at")}
    min_at = {(int(v[0]), int(v[1])): int(v[2]) for v in cs.all("min_at")}
    shape_row = stated[(0, 39)]
    peak = max(range(len(TB)), key=lambda m: shape_row[m])
    shape = [v / shape_row[peak] for v in shape_row]
    dE_ref = E[39] - E[0]

    groups = {}
    for p in sorted(cells):
        groups.setdefault(group_of(*p), []).append(p)
    rows = dict(anchors)
    for members in groups.values():
        model = [p for p in members if p not in anchors]
        if not model:
            continue
        grid = cells[members[0]]
        temps = grids[grid]
        known = [p for p in members if p in anchors]
        if known:
            # The term pair's strength per unit weight, from its stated and published cells.
            per = [[v / (g[i] * g[j]) for v in anchors[(i, j)]] for i, j in known]
            per_weight = [sum(col) / len(col) for col in zip(*per)]
            dE = sum(E[j] - E[i] for i, j in known) / len(known)
        elif grid == "A":
            row, W, dE = term_model(members, temps)
            per_weight = [v / W for v in row]
        else:
            P, W, dE = term_model(members, [TB[peak]])
            P = P[0] / W
            q = dE / dE_ref
            low = [p for p in members if p in min_at]
            if low:
                require_equal([min_at[p] for p in low], [0], "point of the stated minimum")
                i, j = low[0]
                q = math.log(y_min / (P * g[i] * g[j])) / math.log(shape[0])
            else:
                # Keep the course above the stated minimum.
                smallest = min(g[i] * g[j] for i, j in members)
                q = min(q, math.log(floor / (P * smallest)) / math.log(min(shape)))
            per_weight = [P * s ** q for s in shape]
        # Each level pair's share by weight, and a trace of its own threshold, the tenth power of
        # kT / (kT + dE) against the term pair's mean kept within 1 %: level pairs of equal
        # weights stay distinct, well within the weights' split.
        for i, j in model:
            d = E[j] - E[i]
            rows[(i, j)] = [v * g[i] * g[j] * min(max(((K_B * T + dE) / (K_B * T + d)) ** 0.1, 0.99), 1.01)
                            for v, T in zip(per_weight, temps)]
            origin[("collision", i, j)] = "model"
    for p, m in min_at.items():
        rows[p][m] = y_min
    for p, m in max_at.items():
        require_equal(m, peak, "point of the stated maximum")
        rows[p][m] = y_max
    return rows, grids, origin


def check_collisions(rows, grids, cells, cs, K):
    require_equal(len(rows), cs.int("count"), "filled cells")
    nA = sum(1 for p in rows if cells[p] == "A")
    require_equal(nA, cs.int("count_A"), "grid A cells")
    require_equal(len(rows) - nA, cs.int("count_B"), "grid B cells")
    require(all(i < j < K for i, j in rows), "a filled cell off the upper triangle")
    r0, r1 = cs.ints("B_rows")
    c0, c1 = cs.ints("B_cols")
    for (i, j), grid in cells.items():
        require(grid == "A" or (r0 <= i <= r1 and c0 <= j <= c1), "grid B cell [%d][%d] out of place", i, j)
    for row in rows.values():
        require_equal(len(row), cs.int("points"), "points per cell")
    vals = [v for row in rows.values() for v in row]
    require(all(v > 0 for v in vals), "a non-positive collision strength")
    require_equal(min(vals), cs.float("min"), "smallest collision strength")
    require_equal(max(vals), cs.float("max"), "largest collision strength")
    for v in cs.all("max_at"):
        require_equal(rows[(int(v[0]), int(v[1]))][int(v[2])], cs.float("max"), "stated maximum")
    for v in cs.all("min_at"):
        require_equal(rows[(int(v[0]), int(v[1]))][int(v[2])], cs.float("min"), "stated minimum")
    where_max = sorted((p, m) for p, row in rows.items() for m, v in enumerate(row) if v == cs.float("max"))
    require_equal(where_max, sorted(((int(v[0]), int(v[1])), int(v[2])) for v in cs.all("max_at")),
                  "positions of the largest collision strength")
    where_min = sorted((p, m) for p, row in rows.items() for m, v in enumerate(row) if v == cs.float("min"))
    require_equal(where_min, sorted(((int(v[0]), int(v[1])), int(v[2])) for v in cs.all("min_at")),
                  "positions of the smallest collision strength")
    for v in cs.all("cell"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"cell {v[:2]}")
    require_equal(len({tuple(r) for r in rows.values()}), len(rows), "distinct rows of collision strengths")


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

# C II levels on which the autoionizing series of C I converge (2s 2p2 4P, 2D, 2S, 2P; eV above
# the C II ground), and the carbon K-shell threshold (eV) that the n = 2 tables reach over.
C_II_PARENTS = (5.33, 9.29, 11.96, 13.72)
K_EDGE_EV = 288.0
RESONANCE_N = (3, 9)


def table_layout(ps, K):
    """Per-term table numbers (-1: empty) and the member terms of each distinct table."""
    empty = set(ps.ints("empty"))
    groups = [[int(x) for x in v] for v in ps.all("group")]
    table_of = [-1] * K
    members = []
    grouped = {k: grp for grp in groups for k in grp}
    for k in range(K):
        if k in empty or table_of[k] >= 0:
            continue
        grp = grouped.get(k, [k])
        for m in grp:
            require(m not in empty, "term %d is both empty and grouped", m)
            table_of[m] = len(members)
        members.append(grp)
    return table_of, members


def solve_sizes(members, terms, nstar, ps):
    """Table sizes: the stated ones, a - b / n* fitted to the stated sizes of the Rydberg terms for
    the others (a 2s 2p3 term takes the stated size of its configuration), adjusted to the stated
    totals and number of distinct sizes."""
    stated = {int(v[0]): int(v[1]) for v in ps.all("size")}
    k_min, n_min = ps.ints("smallest")
    k_max, n_max = ps.ints("largest")
    stated[k_min], stated[k_max] = n_min, n_max
    parent = [(2, 0, 2), (2, 1, 1)]
    fit = [(1.0 / nstar[k], n) for k, n in stated.items() if terms[k].rydberg_series(parent)]
    mx = sum(x for x, _ in fit) / len(fit)
    my = sum(y for _, y in fit) / len(fit)
    slope = sum((x - mx) * (y - my) for x, y in fit) / sum((x - mx) ** 2 for x, _ in fit)
    by_config = {(tuple(terms[k].subshells), terms[k].S2): n for k, n in sorted(stated.items())}
    T = len(members)
    size = [None] * T
    pinned = set()
    for t, grp in enumerate(members):
        k = grp[0]
        if k in stated:
            size[t] = stated[k]
            pinned.add(t)
        elif terms[k].rydberg_series(parent):
            size[t] = my + slope * (1.0 / nstar[k] - mx)
        else:
            size[t] = by_config[(tuple(terms[k].subshells), terms[k].S2)]
    lo, hi = n_min + 1, n_max - 1
    total_points = ps.int("points")
    total_cols = ps.int("columns")
    extra = total_cols - total_points          # sum over tables of (members - 1) * N
    free = [t for t in range(T) if t not in pinned]
    classes = {}
    for t in free:
        classes.setdefault(len(members[t]), []).append(t)
    # One free two-member group fixes the split between three-member groups and single tables.
    require_equal(sorted(classes), [1, 2, 3], "kinds of free tables")
    require_equal(len(classes[2]), 1, "free two-member groups")
    t2 = classes[2][0]
    size[t2] = 2 * round(size[t2] / 2)
    pinned_extra = sum((len(members[t]) - 1) * size[t] for t in pinned)
    s3 = (extra - pinned_extra - size[t2]) / 2
    require(s3 == int(s3), "odd remainder for the three-member groups")
    s1 = total_points - sum(size[t] for t in pinned) - size[t2] - s3
    for cls, target in ((3, int(s3)), (1, int(s1))):
        ts = classes[cls]
        scale = target / sum(size[t] for t in ts)
        exact = [size[t] * scale for t in ts]
        ints = [math.floor(v) for v in exact]
        order = sorted(range(len(ts)), key=lambda r: (-(exact[r] - ints[r]), ts[r]))
        for r in order[:target - sum(ints)]:
            ints[r] += 1
        for t, v in zip(ts, ints):
            size[t] = v
    size = [int(v) for v in size]
    require(all(lo <= size[t] <= hi for t in free), "a table size outside the stated range")
    # Distinct sizes: split or merge within one kind of free table, keeping both totals.
    want = ps.int("sizes")
    for _ in range(200):
        have = len(set(size))
        if have == want:
            break
        moved = False
        for cls in (1, 3):
            ts = classes[cls]
            if have < want:
                # Two tables of equal size move apart by the same step.
                for a in ts:
                    for b in ts:
                        if a < b and size[a] == size[b] and not moved:
                            for step in range(1, 50):
                                trial = list(size)
                                trial[a] += step
                                trial[b] -= step
                                if (len(set(trial)) == have + 1 and lo <= trial[b] and trial[a] <= hi):
                                    size, moved = trial, True
                                    break
            else:
                # A table takes the size of its nearest neighbour; a third one takes the difference.
                best = None
                for a in ts:
                    for b in ts:
                        if size[a] == size[b]:
                            continue
                        d = size[a] - size[b]
                        for c in ts:
                            if c in (a, b):
                                continue
                            trial = list(size)
                            trial[a] = size[b]
                            trial[c] += d
                            if lo <= trial[c] <= hi and len(set(trial)) == have - 1:
                                key = (abs(d), a, b, c)
                                if best is None or key < best[0]:
                                    best = (key, trial)
                if best is not None:
                    size, moved = best[1], True
            if moved:
                break
        require(moved, "cannot reach the stated number of distinct table sizes")
    return size


def cross_sections(terms, E, nstar, members, size, ps, I, p_defect, R):
    """Every distinct table as (frequencies, cross sections), in stored (descending) order."""
    cols = {}
    for v in ps.all("column"):
        cols[(int(v[0]), int(v[1]))] = (float(v[2]), float(v[3]))
    freqs = {(int(v[0]), int(v[1])): float(v[2]) for v in ps.all("frequency")}
    nu_max = ps.float("nu_max")
    rep = [grp[0] for grp in members]
    T = len(members)
    first_zero = ps.int("first_zero_term")
    zero_tables = [t for t in range(T) if rep[t] >= first_zero]
    require_equal(len(zero_tables), ps.int("zero_tables"), "tables with zero intervals")
    z_lo, z_hi = ps.ints("zero_per_table")
    first_cols = ps.ints("first_zero_columns")
    k87 = first_zero
    b87 = I - E[k87]
    delta_a = H_EV * freqs[(k87, ps.ints("first_interval")[1])] - b87
    delta_b = H_EV * freqs[(k87, ps.ints("first_interval")[1] + 3)] - b87
    k152, _ = ps.ints("largest")
    top152, sig_top152 = cols[(k152, 0)]
    end152, sig_end152 = cols[(k152, -1)]
    delta_top = H_EV * (top152 - end152)
    end0, sig_end0 = cols[(0, -1)]
    top0, sig_top0 = cols[(0, 0)]
    # Threshold exponents: through the stated end points of the ground and term 152 tables,
    # interpolated in n* between them for the others.
    p152 = pi_model.exponent_through(top152, sig_top152, end152, sig_end152)
    nu_k = K_EDGE_EV / H_EV
    sig_above, sig_below = (float(x) for x in ps.one("step")[2:])
    p0 = pi_model.exponent_through(nu_k, sig_below, end0, sig_end0)
    sig_k = sig_above - sig_below
    p_k = pi_model.exponent_through(nu_k, sig_k, top0, sig_top0 - pi_model.power_law(top0, end0, sig_end0, p0))
    n0, n152 = nstar[0], nstar[k152]

    def exponent(k):
        x = min(max((nstar[k] - n0) / (n152 - n0), 0.0), 1.0)
        return p0 + (p152 - p0) * x

    plans = []
    for t in range(T):
        k = rep[t]
        N = size[t]
        plan = {"k": k, "N": N}
        if k == 0:
            nu_th = end0
        elif k == k152:
            nu_th = end152
        else:
            # The stored tables reach no lower than term 152's threshold.
            nu_th = max((I - E[k]) / H_EV, end152)
        top = nu_max if E[k] < E[6] else nu_th + delta_top / H_EV
        if k == k152:
            top = top152
        nu_a = nu_th + delta_a / H_EV
        nu_b = nu_th + delta_b / H_EV
        if k == k87:
            nu_a, nu_b = freqs[(k87, ps.ints("first_interval")[1])], freqs[(k87, ps.ints("first_interval")[1] + 3)]
        zero = t in zero_tables
        if zero:
            zi = zero_tables.index(t)
            S = first_cols[(zi + 2) % 4] - 1     # the first zero follows the repeated column
            if k == k87:
                S = ps.ints("first_interval")[1]
            Z = z_lo if zi % 2 == 0 else z_hi
        else:
            S = first_cols[1]
            Z = 0
        end = nu_th
        extras = 0
        if k == 0:
            extras = 2
        elif (k, N - 2) in freqs:           # the stated end, before a last point out of order
            end = freqs[(k, N - 2)]
            extras = 1
        if zero:
            extras = 1 + 2 * Z + (1 if k == k152 else 0)
        D = N - S - extras
        require(D > 20, "table of term %d too small for its layout", k)
        # Sparse part.
        if k == 0:
            sparse = pi_model.log_grid(top, nu_k, 21) + pi_model.log_grid(nu_k, nu_a, S - 20)[1:]
        else:
            sparse = pi_model.log_grid(top, nu_a, S)
        # Dense part, with the intervals of zero cross section between dense points.
        gaps = [round(m * D / Z) for m in range(1, Z)] if zero else []
        knots = [(0, nu_b), (D - 1, end)]
        stray_after = None
        if k == k152:
            # The stated columns a < s < b: a and b are neighbouring dense points with the stray
            # point s between them.
            a, s_col, b = sorted(c for kk, c in freqs if kk == k)
            for u in range(D):
                col = S + u + 3 + 2 * sum(1 for p in gaps if p < u)
                if col == a:
                    break
            gaps = [p if abs(p - u) > 2 else p + 5 for p in gaps]
            for u in range(D):
                col = S + u + 3 + 2 * sum(1 for p in gaps if p < u)
                if col == a:
                    break
            require_equal(S + u + 3 + 2 * sum(1 for p in gaps if p < u), a, "column of the stated point")
            knots = [(0, nu_b), (u, freqs[(k, a)]), (u + 1, freqs[(k, b)]), (D - 1, end)]
            stray_after = u
            plan["stray_column"] = s_col
        dense = pi_model.knot_grid(knots)
        grid = [sig(v, 6) for v in sparse + dense]
        grid[0] = top if k in (0, k152) else grid[0]
        grid[-1] = end
        plan.update(stray_end=extras == 1 and not zero, nu_th=nu_th, S=S, D=D, Z=Z, gaps=gaps, grid=grid, stray_after=stray_after,
                    p=exponent(k), sigma_th=7.907e-18 * nstar[k])
        plans.append(plan)

    # Below the K edge the ground term follows Verner et al.'s fit, times a gentle power of the
    # photon energy that meets the stated values at the table's end (1.78e-17 against the fit's
    # 1.81e-17) and just below the edge (1.45e-19 against 4.8e-20).
    e_end0, e_k = H_EV * end0, K_EDGE_EV
    a0 = sig_end0 / real.verner_sigma("c_i", e_end0)
    gamma0 = math.log(sig_below / real.verner_sigma("c_i", e_k) / a0) / math.log(e_k / e_end0)

    def ground(nu):
        e = H_EV * nu
        if nu < nu_k:
            return real.verner_sigma("c_i", e) * a0 * (e / e_end0) ** gamma0
        return pi_model.power_law(nu, end0, sig_end0, p0) + pi_model.power_law(nu, nu_k, sig_k, p_k)

    def nu_threshold(k):
        return (I - E[k]) / H_EV

    published = {plan["k"]: real.cross_section("c_i", terms[plan["k"]]) for plan in plans}
    series = {}
    for k, table in published.items():
        if table is not None and k not in (0, k152) and terms[k].rydberg_series(PARENT):
            series.setdefault(series_of(terms[k]), []).append(k)
    smooth = {m: physics.power_law_envelope(*published[m]) for members in series.values() for m in members}
    # Terms neither published nor in a published series: Kramers' threshold value scaled on the
    # published ones.
    own = [k for k, table in published.items() if table is not None and k != 0]
    kramers = math.exp(sum(math.log(pi_model.published_at(published[k], H_EV * nu_threshold(k)) / (7.907e-18 * nstar[k]))
                           for k in own) / len(own))

    def source(plan):
        """How a table's values are found: ("real", table), ("series", member, table) or
        ("model", None)."""
        k = plan["k"]
        if published[k] is not None:
            return "real", k
        members = series.get(series_of(terms[k])) if terms[k].rydberg_series(PARENT) else None
        if members:
            return "series", min(members, key=lambda m: (abs(terms[m].outer[0] - terms[k].outer[0]), m))
        return "model", None

    def background(plan, nu):
        k = plan["k"]
        if k == 0:
            return ground(nu)
        if k == k152:
            return pi_model.power_law(nu, end152, sig_end152, p152)
        how, m = plan["source"]
        if how == "real":
            return pi_model.published_at(published[k], H_EV * nu)
        return pi_model.power_law(nu, plan["nu_th"], plan["sigma_th"], plan["p"])

    for plan in plans:
        plan["source"] = ("real", None) if plan["k"] == 0 else ("model", None) if plan["k"] == k152 else source(plan)
        how, m = plan["source"]
        if how == "series":
            # Hydrogenic scaling along the series: the threshold value of the published member's
            # smooth course (the power law through its lower envelope) growing as n*, and that
            # course's exponent; the member's resonances stay its own.
            e_m = H_EV * nu_threshold(m)
            plan["sigma_th"] = smooth[m](e_m) * nstar[plan["k"]] / nstar[m]
            plan["p"] = math.log(smooth[m](e_m) / smooth[m](2.0 * e_m)) / math.log(2.0)
            plan["source"] = ("model", m)
        elif how == "model":
            plan["sigma_th"] *= kramers
    # The stated smallest cross section bounds every table: a model power law that would fall
    # below it is flattened to end just above it, and the one whose end falls lowest ends on it.
    s_min = ps.float("sigma_min")
    floor = sig(1.02 * s_min, 3)
    free = [plan for plan in plans if plan["k"] not in (0, k152) and not plan["stray_end"]]
    for plan in free:
        if plan["source"][0] == "model":
            plan["p"] = min(plan["p"], pi_model.exponent_through(plan["grid"][0], floor, plan["nu_th"], plan["sigma_th"]))
    lowest = min(free, key=lambda plan: (background(plan, plan["grid"][0]), plan["k"]))
    require(lowest["source"][0] == "model", "a published table ends lowest")
    lowest["p"] = pi_model.exponent_through(lowest["grid"][0], s_min, lowest["nu_th"], lowest["sigma_th"])
    for plan in plans:
        plan["bg"] = [background(plan, nu) for nu in plan["grid"]]
    for plan in plans:
        plan["sigma"] = [sig(v, 3) for v in plan["bg"]]
    lowest["sigma"][0] = s_min
    # The stated largest cross section: one point of the first autoionizing resonance (C II
    # 2s 2p2 4P 3s) in the model table of the finest frequency steps, its neighbours left on the
    # continuum, so that it adds the least area: at the edge of one of the table's stated zero
    # intervals, where its peak spans one step instead of two.
    target = ps.float("sigma_max")

    def step_of(plan):
        return (plan["grid"][plan["S"]] - plan["grid"][-1]) / max(plan["D"] - 1, 1)

    spiked = min((plan for plan in plans if plan["source"][0] == "model" and plan["k"] != k152 and plan["Z"]),
                 key=lambda plan: (step_of(plan), plan["k"]))
    grid = spiked["grid"]
    centres = [c for c, _ in pi_model.resonance_centres(H_EV * spiked["nu_th"], C_II_PARENTS, R, H_EV,
                                                          RESONANCE_N[0], RESONANCE_N[1], p_defect)
               if grid[-1] < c < grid[spiked["S"]]]
    require(centres, "no resonance inside the dense part of the table of term %d", spiked["k"])
    c = min((spiked["S"] + p for p in spiked["gaps"]), key=lambda q: abs(grid[q] - centres[0]))
    spiked["sigma"][c] = target
    # Its neighbour on the continuum side one unit of the sixth digit away: the narrow peak then
    # holds a sliver of the sum rule instead of several times the outer electrons' share.
    unit = 10.0 ** (math.floor(math.log10(grid[c])) - 5)
    if (spiked["k"], c - 1) not in freqs and grid[c - 2] > grid[c] + 2 * unit:
        grid[c - 1] = sig(grid[c] + unit, 6)
        spiked["sigma"][c - 1] = sig(background(spiked, grid[c - 1]), 3)
    spiked["spike"] = c
    return plans, dict(cols=cols, freqs=freqs, nu_k=nu_k, sig_above=sig_above, sig_below=sig_below,
                       repeat=tuple(ps.ints("repeat")), step=tuple(int(x) for x in ps.one("step")[:2]),
                       s_min=s_min, background=background)


def series_of(term):
    """(l, 2S + 1, L) of a Rydberg term on the C II 2p ground."""
    return (term.outer[1], term.S2, term.L)


def assemble(plan, info):
    """Stored columns of one table: the grid with its repeated points, steps, zero intervals and
    stray points."""
    k, S = plan["k"], plan["S"]
    F, sg = list(plan["grid"]), list(plan["sigma"])
    cols, freqs = info["cols"], info["freqs"]
    # The ground table's repeated column and its step (stored columns), in grid columns.
    rk, rc = info["repeat"]
    sk, sc = info["step"]
    nu, sigma = [], []
    zero_after = set()
    if plan["Z"]:
        zero_after = {S - 1} | {S + p for p in plan["gaps"]}
    for c in range(len(F)):
        nu.append(F[c])
        sigma.append(sg[c])
        if k == rk and c == rc:
            nu.append(F[c])
            sigma.append(sg[c])
        if k == sk and c == sc - (1 if rc < sc else 0):
            sigma[-1] = info["sig_above"]
            nu.append(F[c])
            sigma.append(info["sig_below"])
        if plan["Z"] and c == S - 1:
            nu.append(F[c])
            sigma.append(sg[c])
        if c in zero_after:
            nu += [F[c], F[c + 1]]
            sigma += [0.0, 0.0]
        if plan["stray_after"] is not None and c == S + plan["stray_after"]:
            f = freqs[(k, plan["stray_column"])]
            nu.append(f)
            sigma.append(sig(info["background"](plan, f), 3))
    for (kk, c), (f, s) in cols.items():
        if kk == k:
            if c == -1 and plan["stray_end"]:
                nu.append(f)
                sigma.append(s)
            else:
                nu[c], sigma[c] = f, s
    for (kk, c), f in freqs.items():
        if kk == k:
            require_equal(nu[c], f, f"frequency of term {k} column {c}")
    return nu, sigma


def check_cross_sections(table_of, tables, ps, K):
    require_equal(len(table_of), K, "cross-section entries")
    require_equal({k for k in range(K) if table_of[k] < 0}, set(ps.ints("empty")), "empty entries")
    for v in ps.all("group"):
        require_equal(len({table_of[int(k)] for k in v}), 1, f"group {v} shares one table")
    require_equal(len(tables), ps.int("distinct"), "distinct tables")
    require_equal(len({(tuple(a), tuple(b)) for a, b in tables}), len(tables), "tables pairwise different")
    sizes = [len(nu) for nu, _ in tables]
    require(all(len(nu) == len(s) for nu, s in tables), "rows of unequal length")
    require_equal(sum(sizes), ps.int("points"), "points of the distinct tables")
    require_equal(sum(sizes[t] for t in table_of if t >= 0), ps.int("columns"), "columns of all entries")
    require_equal(len(set(sizes)), ps.int("sizes"), "different table sizes")
    for key in ("smallest", "largest"):
        k, n = ps.ints(key)
        require_equal(sizes[table_of[k]], n, f"{key} table")
        require_equal([t for t in range(len(tables)) if sizes[t] == n], [table_of[k]], f"{key} table is unique")
    for v in ps.all("size"):
        require_equal(sizes[table_of[int(v[0])]], int(v[1]), f"size of the table of term {v[0]}")
    require_equal((min(sizes), max(sizes)), (ps.ints("smallest")[1], ps.ints("largest")[1]), "range of sizes")
    all_nu = [x for nu, _ in tables for x in nu]
    require(all(x > 0 for x in all_nu), "a non-positive frequency")
    require_equal(min(all_nu), ps.float("nu_min"), "lowest frequency")
    require_equal(max(all_nu), ps.float("nu_max"), "highest frequency")
    nonzero = [x for _, s in tables for x in s if x != 0.0]
    require(all(x > 0 for _, s in tables for x in s if x != 0.0), "a negative cross section")
    require_equal(min(nonzero), ps.float("sigma_min"), "smallest cross section")
    require_equal(max(nonzero), ps.float("sigma_max"), "largest cross section")
    for v in ps.all("column"):
        nu, s = tables[table_of[int(v[0])]]
        require_equal((nu[int(v[1])], s[int(v[1])]), (float(v[2]), float(v[3])), f"column {v[:2]}")
    for v in ps.all("frequency"):
        nu, _ = tables[table_of[int(v[0])]]
        require_equal(nu[int(v[1])], float(v[2]), f"frequency {v[:2]}")
    # Order of the points, repeated points and zero intervals.
    first_zero = ps.int("first_zero_term")
    rk, rc = ps.ints("repeat")
    step = ps.one("step")
    sk, sc = int(step[0]), int(step[1])
    z_allowed = set(ps.ints("zero_per_table"))
    first_cols = set(ps.ints("first_zero_columns"))
    intervals = 0
    strict = 0
    k5, _ = ps.ints("smallest")
    k152, _ = ps.ints("largest")
    stray152 = [int(v[1]) for v in ps.all("frequency") if int(v[0]) == k152]
    for t, (nu, s) in enumerate(tables):
        k = min(m for m in range(K) if table_of[m] == t)
        n = len(nu)
        require_equal(max(nu), nu[0], f"first frequency of term {k} is the largest")
        if k != k5:
            require_equal(min(nu), nu[-1], f"last frequency of term {k} is the smallest")
        zeros = [c for c in range(n) if s[c] == 0.0]
        runs = []
        c = 0
        while c < n:
            if s[c] == 0.0:
                require(c + 1 < n and s[c + 1] == 0.0 and (c + 2 >= n or s[c + 2] != 0.0),
                        "zero run of term %d at %d is not two columns", k, c)
                a = c - 1
                require(a >= 0 and c + 2 < n, "zero interval of term %d at the table's edge", k)
                require(nu[a] == nu[a + 1] > nu[a + 2] == nu[a + 3] and s[a] > 0 and s[a + 3] > 0,
                        "zero interval of term %d at %d is not four columns", k, a)
                runs.append(a)
                c += 2
            else:
                c += 1
        if k < first_zero:
            require(not zeros, "a zero cross section in the table of term %d", k)
        else:
            require(len(runs) in z_allowed, "term %d has %d zero intervals", k, len(runs))
            require(runs[0] + 1 in first_cols, "first zero of term %d in column %d", k, runs[0] + 1)
            require_equal((nu[runs[0] - 1], s[runs[0] - 1]), (nu[runs[0]], s[runs[0]]),
                          f"repeated column before the first interval of term {k}")
        intervals += len(runs)
        allowed_eq = set()
        for a in runs:
            allowed_eq |= {a, a + 2}
        if runs:
            allowed_eq.add(runs[0] - 1)
        if k == rk:
            allowed_eq.add(rc)
            require_equal((nu[rc], s[rc]), (nu[rc + 1], s[rc + 1]), "repeated column of the ground table")
        if k == sk:
            allowed_eq.add(sc)
            require_equal((nu[sc], nu[sc + 1], s[sc], s[sc + 1]),
                          (nu[sc], nu[sc], float(step[2]), float(step[3])), "step of the ground table")
        ascending = set()
        if k == k5:
            ascending.add(n - 2)
        if k == k152:
            require_equal(len(stray152), 3, "stated columns of term 152")
            ascending.add(stray152[1])
        ok = True
        for c in range(n - 1):
            if c in ascending:
                require(nu[c] < nu[c + 1], "term %d: expected the stated rise at %d", k, c)
                ok = False
            elif c in allowed_eq:
                require(nu[c] == nu[c + 1], "term %d: expected a repeated frequency at %d", k, c)
                ok = False
            else:
                require(nu[c] > nu[c + 1], "term %d: frequencies do not descend at %d", k, c)
        if k == k152:
            require(nu[stray152[0]] > nu[stray152[1]], "term 152: stated fall")
        strict += ok
    require_equal(intervals, ps.int("zero_intervals"), "zero intervals")
    require_equal(strict, ps.int("strict"), "strictly descending tables")
    k87, nz = ps.ints("zeros")
    require_equal(sum(1 for x in tables[table_of[k87]][1] if x == 0.0), nz, f"zero columns of term {k87}")
    k87, c87 = ps.ints("first_interval")
    nu, s = tables[table_of[k87]]
    require(s[c87] > 0 and s[c87 + 1] == 0.0 and s[c87 - 1] == s[c87] and nu[c87 - 1] == nu[c87],
            "first interval of term %d", k87)


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("c_i")
    lv = facts.keyed("levels")
    fs = facts.keyed("oscillator_strengths")
    cs = facts.keyed("collision_strengths")
    ps = facts.keyed("cross_sections")
    sc = facts.scalars
    names, terms, K = facts.names, facts.terms, facts.K
    require_equal(K, lv.int("K"), "number of terms")
    require_equal(sum(1 for t in terms if not t.short and t.J is not None), lv.int("levels_with_J"), "levels with J")
    require_equal(sum(1 for t in terms if not t.short and t.J is None), lv.int("whole_terms"), "whole terms")
    I, Zn = sc["I"], sc["Z"]
    R = rydberg_constant(sc["M"])
    # Term 152's table ends at its ionization threshold: that fixes its energy.
    k152, _ = ps.ints("largest")
    end152 = [float(v[2]) for v in ps.all("column") if int(v[0]) == k152 and v[1] == "-1"][0]
    E, origin, defect = energies(facts, {k152: I - H_EV * end152})
    check_energies(E, facts.per_term("E_K"), lv, I)
    g = weights(facts, lv)
    nstar = [effective_n(I - e, R) for e in E]

    cells = collision_cells(cs)
    f, f_origin, lines = oscillator_strengths(terms, E, nstar, fs, cells, Zn)
    check_f(f, fs, cells, K)
    origin.update({("f_KK",) + p: o for p, o in f_origin.items()})
    rows, grids, c_origin = collision_strengths(terms, E, g, nstar, lines, cells, cs, R)
    origin.update(c_origin)
    check_collisions(rows, grids, cells, cs, K)

    table_of, members = table_layout(ps, K)
    size = solve_sizes(members, terms, nstar, ps)
    plans, info = cross_sections(terms, E, nstar, members, size, ps, I, defect[(1, 3)], R)
    tables = [assemble(plan, info) for plan in plans]
    for plan, grp in zip(plans, members):
        for k in grp:
            origin[("sigma", k)] = plan["source"][0] if plan["source"][0] == "real" else "model"
    check_cross_sections(table_of, tables, ps, K)

    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: (cells[p], rows[p]) for p in rows}, grids=grids,
                                 sigma=(table_of, tables), origin=origin))
