"""Template model of a stellar X-ray to near-infrared spectrum at 1 au, in photons s-1 cm-2 A-1.

The template has two parts:
- the photosphere, a Planck spectrum at the star's effective temperature, with the hydrogen
  bound-free jump below the Lyman edge;
- the chromosphere, transition region and corona, built from the quiet Sun: a coronal
  free-free continuum, the recombination continua of H, He I and He II, and the strong lines
  (He II 304, the Fe EUV lines, Ly-alpha, Ly-beta, C III, O VI, C IV, Si IV, Mg II, ...).

A star's table is the template averaged over each column's cell, times a smooth correction that
passes through the star's stated points and is scaled so that the energy totals quoted for the
star hold (`fit`). All wavelengths are in A.
"""
import bisect
import math

# Photon energy and Boltzmann constant in CGS: hc in erg A (exact SI values), hc/k in A K.
C_A = 2.99792458e18     # speed of light, A s-1
HC_ERG_A = 6.62607015e-27 * C_A
HC_OVER_K = 6.62607015e-27 * 2.99792458e18 / 1.380649e-16
# Hydrogen 1s ionization threshold (13.598 eV) in A.
LYMAN_EDGE = 911.753
HE_I_EDGE = 504.26
HE_II_EDGE = 227.84

# Quiet-Sun emission at 1 au: (centre in A, energy irradiance in erg cm-2 s-1, half width in A).
# Ly-alpha is wide enough to spread over a 1 A grid; the other lines fall into one cell.
SOLAR_LINES = (
    (15.01, 0.003, 0.02), (18.63, 0.001, 0.02), (18.97, 0.002, 0.02), (21.60, 0.002, 0.02),
    (171.07, 0.08, 0.05), (174.53, 0.05, 0.05), (195.12, 0.05, 0.05), (284.16, 0.03, 0.05),
    (303.78, 0.25, 0.05), (335.41, 0.02, 0.05), (465.22, 0.01, 0.05), (584.33, 0.04, 0.05),
    (609.79, 0.02, 0.05), (629.73, 0.03, 0.05), (770.41, 0.01, 0.05), (977.02, 0.07, 0.05),
    (1025.72, 0.06, 0.05), (1031.91, 0.03, 0.05), (1037.61, 0.015, 0.05), (1206.50, 0.05, 0.05),
    (1215.67, 6.0, 0.5), (1238.82, 0.01, 0.05), (1302.17, 0.03, 0.05), (1304.86, 0.03, 0.05),
    (1306.03, 0.03, 0.05), (1334.53, 0.03, 0.05), (1335.71, 0.04, 0.05), (1393.76, 0.03, 0.05),
    (1402.77, 0.015, 0.05), (1548.19, 0.06, 0.05), (1550.77, 0.03, 0.05), (1640.40, 0.03, 0.05),
    (2795.53, 1.5, 0.2), (2802.71, 1.2, 0.2),
)
# Quiet-Sun continua at 1 au: (kind, edge or temperature, energy irradiance in erg cm-2 s-1).
CORONA_T = 2.0e6          # K, free-free continuum
CORONA_E = 0.9
RECOMBINATION = ((LYMAN_EDGE, 8000.0, 0.25), (HE_I_EDGE, 15000.0, 0.03), (HE_II_EDGE, 50000.0, 0.01))
# Photospheric flux below the Lyman edge relative to the Planck spectrum (bound-free jump).
LYMAN_JUMP = 0.05


def _corona_shape(lam):
    # free-free: F_lambda ~ lambda^-2 exp(-hc / lambda k T), energy per A
    x = HC_OVER_K / (lam * CORONA_T)
    return math.exp(-x) / (lam * lam) if x < 700.0 else 0.0


def _recombination_shape(lam, edge, temperature):
    # F_lambda ~ lambda^-2 exp(-(E - E_edge) / k T) short of the edge, energy per A
    if lam >= edge:
        return 0.0
    x = HC_OVER_K * (1.0 / lam - 1.0 / edge) / temperature
    return math.exp(-x) / (lam * lam) if x < 700.0 else 0.0


def _integral(f, lo, hi, n=4000):
    # Simpson's rule on a log grid, enough for the smooth continua
    a, b = math.log(lo), math.log(hi)
    h = (b - a) / n
    s = 0.0
    for i in range(n + 1):
        lam = math.exp(a + i * h)
        w = 1 if i in (0, n) else (4 if i % 2 else 2)
        s += w * f(lam) * lam
    return s * h / 3.0


_NORMS = None


def _norms():
    global _NORMS
    if _NORMS is None:
        corona = CORONA_E / _integral(_corona_shape, 1.0, 3000.0)
        rec = tuple(e / _integral(lambda l, ed=edge, t=t: _recombination_shape(l, ed, t), 1.0, edge)
                    for edge, t, e in RECOMBINATION)
        _NORMS = (corona, rec)
    return _NORMS


def emission_continuum(lam):
    """Quiet-Sun chromosphere, transition region and corona continua, photons s-1 cm-2 A-1."""
    corona, rec = _norms()
    e = corona * _corona_shape(lam)
    for (edge, t, _), k in zip(RECOMBINATION, rec):
        e += k * _recombination_shape(lam, edge, t)
    return e * lam / HC_ERG_A


def planck_photons(lam, temperature):
    """Planck photon spectrum up to a constant: lambda^-4 / (exp(hc / lambda k T) - 1)."""
    x = HC_OVER_K / (lam * temperature)
    if x > 700.0:
        return 0.0
    p = 1.0 / (lam ** 4 * math.expm1(x))
    return p * LYMAN_JUMP if lam < LYMAN_EDGE else p


def _cauchy_cdf(x, centre, gamma):
    return 0.5 + math.atan((x - centre) / gamma) / math.pi


def line_photons(lo, hi):
    """Quiet-Sun line photons s-1 cm-2 falling in [lo, hi] (Lorentz profiles)."""
    total = 0.0
    for centre, energy, gamma in SOLAR_LINES:
        if hi < centre - 200.0 * gamma - 50.0 or lo > centre + 200.0 * gamma + 50.0:
            continue
        total += energy * centre / HC_ERG_A * (_cauchy_cdf(hi, centre, gamma) - _cauchy_cdf(lo, centre, gamma))
    return total


def cells(lam):
    """Each column's wavelength cell [lo, hi].

    Within each ascending run the cells reach halfway to the neighbouring wavelengths; a
    wavelength held by two adjacent columns is a boundary, the first column taking the half-cell
    below it and the second the half-cell above it.
    """
    n = len(lam)
    out = [None] * n
    start = 0
    while start < n:
        end = start + 1
        while end < n and lam[end] >= lam[end - 1]:
            end += 1
        distinct = sorted(set(lam[start:end]))
        index = {v: i for i, v in enumerate(distinct)}
        for j in range(start, end):
            i = index[lam[j]]
            left = distinct[i] - (distinct[i + 1] - distinct[i] if i + 1 < len(distinct) else 1.0) / 2.0 \
                if i == 0 else (distinct[i - 1] + distinct[i]) / 2.0
            right = distinct[i] + (distinct[i] - distinct[i - 1] if i > 0 else 1.0) / 2.0 \
                if i + 1 == len(distinct) else (distinct[i] + distinct[i + 1]) / 2.0
            left = max(left, distinct[i] * 0.5)
            twin_before = j > start and lam[j - 1] == lam[j]
            twin_after = j + 1 < end and lam[j + 1] == lam[j]
            if twin_after and not twin_before:
                right = lam[j]
            elif twin_before and not twin_after:
                left = lam[j]
            out[j] = (left, right)
        start = end
    return out


def cell_average(f, lo, hi, n=8):
    """Average of a smooth function over [lo, hi] by Simpson's rule."""
    if hi <= lo:
        return f(lo)
    h = (hi - lo) / n
    s = f(lo) + f(hi)
    for i in range(1, n):
        s += (4 if i % 2 else 2) * f(lo + i * h)
    return s * h / 3.0 / (hi - lo)


class Template:
    """A star's template on its own columns: photosphere and emission, each averaged per cell
    (or integrated per cell when the table holds photons per column). A star without an outer
    convection zone has no chromosphere or corona: `active=False` leaves the photosphere alone."""

    def __init__(self, lam, teff, per_column=False, active=True):
        self.lam = lam
        self.cells = cells(lam)
        self.photosphere = []
        self.emission = []
        for (lo, hi) in self.cells:
            width = hi - lo
            phot = cell_average(lambda x: planck_photons(x, teff), lo, hi)
            cont = cell_average(emission_continuum, lo, hi) if active else 0.0
            lines = line_photons(lo, hi) / width if active and width > 0 else 0.0
            scale = width if per_column else 1.0
            self.photosphere.append(phot * scale)
            self.emission.append((cont + lines) * scale)

    def values(self, k_phot, k_emis):
        return [k_phot * p + k_emis * e for p, e in zip(self.photosphere, self.emission)]


# --- energy totals -------------------------------------------------------------------------

def ascending_runs(lam):
    """Index ranges [start, end) of the maximal runs in which the wavelength never steps back."""
    runs, start = [], 0
    for j in range(1, len(lam)):
        if lam[j] < lam[j - 1]:
            runs.append((start, j))
            start = j
    runs.append((start, len(lam)))
    return runs


def band_energy(lam, phi, lo, hi):
    """Trapezoid of phi hc / lambda over [lo, hi] in erg cm-2 s-1, run by ascending run."""
    total = 0.0
    for start, end in ascending_runs(lam):
        for j in range(start, end - 1):
            a, b = lam[j], lam[j + 1]
            if b <= a or b <= lo or a >= hi:
                continue
            ea = phi[j] * HC_ERG_A / a
            eb = phi[j + 1] * HC_ERG_A / b
            x0, x1 = max(a, lo), min(b, hi)
            y0 = ea + (eb - ea) * (x0 - a) / (b - a)
            y1 = ea + (eb - ea) * (x1 - a) / (b - a)
            total += 0.5 * (y0 + y1) * (x1 - x0)
    return total


def column_sum_energy(lam, phi):
    """Sum of phi hc / lambda over all columns (tables of photons per column)."""
    return sum(p * HC_ERG_A / l for l, p in zip(lam, phi))


def density_at(lam, phi, at):
    """Energy density erg cm-2 s-1 A-1 at `at`, linear between the bracketing columns."""
    for j in range(len(lam) - 1):
        a, b = lam[j], lam[j + 1]
        if a <= at <= b and b > a:
            ea = phi[j] * HC_ERG_A / a
            eb = phi[j + 1] * HC_ERG_A / b
            return ea + (eb - ea) * (at - a) / (b - a)
    return None


def measure(target, lam, phi, per_column=False):
    kind = target[0]
    if kind == "h_rate":
        return hydrogen_rate(lam, phi, per_column)
    if kind == "h_rate_loglog":
        return hydrogen_rate_loglog(lam, phi)
    if kind == "band":
        return band_energy(lam, phi, target[1], target[2])
    if kind == "sum":
        return column_sum_energy(lam, phi)
    if kind == "density":
        return density_at(lam, phi, target[1])
    raise ValueError(kind)


# --- hydrogen photoionization -----------------------------------------------------------------

def sigma_h_1s(lam):
    """Exact hydrogen 1s photoionization cross section in cm2 (6.30e-18 at threshold)."""
    if lam >= LYMAN_EDGE:
        return 0.0
    ratio = LYMAN_EDGE / lam            # nu / nu_1
    eps = math.sqrt(ratio - 1.0)
    if eps < 1e-8:
        return 6.30e-18
    return 6.30e-18 * ratio ** -4 * math.exp(4.0 - 4.0 * math.atan(eps) / eps) / (-math.expm1(-2.0 * math.pi / eps))


def hydrogen_rate(lam, phi, per_column=False):
    """H I photoionization rate s-1 at 1 au."""
    if per_column:
        return sum(sigma_h_1s(l) * p for l, p in zip(lam, phi))
    total = 0.0
    for start, end in ascending_runs(lam):
        for j in range(start, end - 1):
            a, b = lam[j], lam[j + 1]
            if b > a:
                total += 0.5 * (sigma_h_1s(a) * phi[j] + sigma_h_1s(b) * phi[j + 1]) * (b - a)
    return total



def _gauss_legendre(n):
    """[(node, weight)] of n-point Gauss-Legendre quadrature on [-1, 1]: the roots of P_n by
    Newton's method."""
    nodes = []
    for k in range(1, n + 1):
        x = math.cos(math.pi * (k - 0.25) / (n + 0.5))
        for _ in range(100):
            p0, p1 = 1.0, x
            for m in range(2, n + 1):
                p0, p1 = p1, ((2 * m - 1) * x * p1 - (m - 1) * p0) / m
            dp = n * (x * p1 - p0) / (x * x - 1.0)
            step = p1 / dp
            x -= step
            if abs(step) < 1e-16:
                break
        nodes.append((x, 2.0 / ((1.0 - x * x) * dp * dp)))
    return nodes


GAUSS_8 = _gauss_legendre(8)


def hydrogen_rate_loglog(lam, phi):
    """H I photoionization rate s-1 at 1 au as the library's photoionization kernel gives it for
    any finely sampled exact 1s cross section: the spectrum read log-log between its columns, the
    integral over frequency taken to convergence (Gauss-Legendre in frequency on every interval of
    an ascending table, cut at the Lyman edge)."""
    c_A = C_A
    total = 0.0
    for j in range(len(lam) - 1):
        a, b = lam[j], min(lam[j + 1], LYMAN_EDGE)
        if not a < b or phi[j] <= 0.0 or phi[j + 1] <= 0.0:
            continue
        slope = math.log(phi[j + 1] / phi[j]) / math.log(lam[j + 1] / a)
        nu_lo, nu_hi = c_A / b, c_A / a
        half, mid = (nu_hi - nu_lo) / 2, (nu_hi + nu_lo) / 2
        for x, w in GAUSS_8:
            nu = mid + half * x
            l = c_A / nu
            # photons s-1 cm-2 A-1 to per Hz: times lambda^2 / c
            total += w * half * sigma_h_1s(l) * phi[j] * (l / a) ** slope * l * l / c_A
    return total


# --- the smooth correction --------------------------------------------------------------------

class Correction:
    """exp of a function piecewise linear in ln(lambda) through knots, constant beyond them."""

    def __init__(self, knots):
        self.knots = sorted(knots)

    def __call__(self, lam):
        xs = [k[0] for k in self.knots]
        x = math.log(lam)
        i = bisect.bisect_left(xs, x)
        if i == 0:
            return math.exp(self.knots[0][1])
        if i == len(xs):
            return math.exp(self.knots[-1][1])
        (x0, y0), (x1, y1) = self.knots[i - 1], self.knots[i]
        return math.exp(y0 + (y1 - y0) * (x - x0) / (x1 - x0))


def linear_in_log(knots, lam):
    """Value of the knots' broken line at lam (ln units), knots sorted."""
    return math.log(Correction(knots)(lam))


def _solve_monotone(f, y0):
    """Root of an increasing function f near y0 (bracketing, then the Illinois method)."""
    a, fa = y0, f(y0)
    if fa == 0.0:
        return a
    step = 2.0 if fa < 0 else -2.0
    for _ in range(60):
        b = a + step
        fb = f(b)
        if (fa < 0) != (fb < 0) or fb == 0.0:
            break
        a, fa = b, fb
    else:
        return None
    side = 0
    for _ in range(200):
        c = (a * fb - b * fa) / (fb - fa)
        fc = f(c)
        if abs(fc) < 1e-13 or abs(b - a) < 1e-14:
            return c
        if (fc < 0) == (fb < 0):
            b, fb = c, fc
            if side == -1:
                fa /= 2.0
            side = -1
        else:
            a, fa = c, fc
            if side == 1:
                fb /= 2.0
            side = 1
    return c


class Fit:
    """A table: base template times the correction, stated columns exactly as stated.

    `pins` maps column -> stated value, `fillers` are pinned columns that bend nothing; `targets` are (kind, *parameters, value) with kind
    'band' (lo, hi), 'sum' (), 'density' (at), or a hydrogen rate at 1 au, 'h_rate' or
    'h_rate_loglog' (). One free knot per target sits where the template carries most of that
    target's energy (of its hydrogen ionizations for a rate); the knots are solved together.
    """

    def __init__(self, lam, base, pins, targets, per_column=False, fillers=()):
        self.lam, self.base, self.pins, self.per_column = lam, base, pins, per_column
        groups = {}
        for j, v in pins.items():
            # a pinned column that only fills a gap says nothing about the spectrum's shape
            if v > 0.0 and base[j] > 0.0 and j not in fillers:
                groups.setdefault(lam[j], []).append(math.log(v / base[j]))
        self.pin_knots = [(math.log(l), sum(ys) / len(ys)) for l, ys in groups.items()]
        self.targets = list(targets)
        self.positions = [self._position(t) for t in self.targets]
        self.free = [linear_in_log(sorted(self.pin_knots), math.exp(x)) for x in self.positions]

    def _position(self, target):
        kind = target[0]
        if kind == "density":
            return math.log(target[1])
        lo, hi = (target[1], target[2]) if kind == "band" else (0.0, math.inf)
        weight = total = 0.0
        for l, b in zip(self.lam, self.base):
            if lo <= l <= hi:
                e = b * (sigma_h_1s(l) if kind.startswith("h_rate") else HC_ERG_A / l)
                weight += e * math.log(l)
                total += e
        x = weight / total
        taken = {k[0] for k in self.pin_knots}
        while x in taken:
            x += 1e-6
        return x

    def knots(self, free=None):
        free = self.free if free is None else free
        return sorted(self.pin_knots + list(zip(self.positions, free)))

    def values(self, free=None):
        c = Correction(self.knots(free))
        out = [b * c(l) for l, b in zip(self.lam, self.base)]
        for j, v in self.pins.items():
            out[j] = v
        return out

    def solve(self, sweeps=200):
        for _ in range(sweeps):
            worst = 0.0
            for t, target in enumerate(self.targets):
                goal = math.log(target[-1])

                def f(y, t=t, target=target, goal=goal):
                    free = list(self.free)
                    free[t] = y
                    m = measure(target, self.lam, self.values(free), self.per_column)
                    return (math.log(m) if m and m > 0 else -1e300) - goal

                worst = max(worst, abs(f(self.free[t])))
                y = _solve_monotone(f, self.free[t])
                if y is None:
                    return False
                self.free[t] = y
            if worst < 1e-11:
                return True
        return False

    def bumps(self):
        """Each free knot's height above the broken line through the other knots, in dex."""
        out = []
        for t, x in enumerate(self.positions):
            others = [k for k in self.knots() if k[0] != x]
            out.append((self.free[t] - linear_in_log(others, math.exp(x))) / math.log(10.0))
        return out
