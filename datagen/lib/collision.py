"""Effective collision strengths: Van Regemorter's approximation for dipole-allowed pairs and a
mild power law in temperature for the others."""
import math

K_B = 8.617333262e-5     # Boltzmann constant, eV K-1
EULER_GAMMA = 0.5772156649015329


def exp_e1(y):
    """exp(y) E1(y) for y > 0: the power series below 1, a continued fraction above."""
    if y <= 1.0:
        s, term, k = 0.0, 1.0, 1
        while True:
            term *= -y / k
            add = -term / k
            s += add
            if abs(add) < 1e-17 * abs(s):
                break
            k += 1
        return math.exp(y) * (-EULER_GAMMA - math.log(y) + s)
    # Lentz's method for E1(y) exp(y) = 1/(y + 1/(1 + 1/(y + 2/(1 + 2/(y + ...)))))
    b = y + 1.0
    c = 1e300
    d = 1.0 / b
    h = d
    i = 1
    while True:
        a = -i * i
        b += 2.0
        d = 1.0 / (a * d + b)
        c = b + a / c
        delta = c * d
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            break
        i += 1
    return h


def van_regemorter(delta_e, g_lower, f, temperatures, rydberg):
    """Upsilon(T) = (8 pi / sqrt 3) (Ry / dE) g_i f g(y), with the neutral-atom Gaunt factor
    g(y) = 0.276 exp(y) E1(y), y = dE / kT."""
    pref = 8.0 * math.pi / math.sqrt(3.0) * (rydberg / delta_e) * g_lower * f
    return [pref * 0.276 * exp_e1(delta_e / (K_B * T)) for T in temperatures]


def power_law(amplitude, exponent, temperatures, t_ref):
    return [amplitude * (T / t_ref) ** exponent for T in temperatures]


def on_grid(temperatures, values, grid):
    """A published row moved onto another temperature grid inside its range: log-log
    interpolation between the neighbouring published points (exact at shared points)."""
    out = []
    for T in grid:
        if not temperatures[0] <= T <= temperatures[-1]:
            raise ValueError(f"{T} K outside the published range {temperatures[0]}-{temperatures[-1]} K")
        m = max(k for k in range(len(temperatures)) if temperatures[k] <= T)
        if temperatures[m] == T:
            out.append(values[m])
            continue
        t0, t1, y0, y1 = temperatures[m], temperatures[m + 1], values[m], values[m + 1]
        w = math.log(T / t0) / math.log(t1 / t0)
        out.append(math.exp(math.log(y0) + w * (math.log(y1) - math.log(y0))))
    return out


def continued_on_grid(temperatures, values, grid, shape):
    """A published row on `grid`: interpolated (on_grid) where the source covers a grid
    temperature, and beyond its last temperature continued along `shape` (a row on `grid` of the
    same kind of transition), scaled to meet the source at its last covered grid point."""
    if grid[0] < temperatures[0]:
        raise ValueError("grid starts below the source's temperatures")
    row = on_grid(temperatures, values, [T for T in grid if T <= temperatures[-1]])
    last = len(row) - 1
    return row + [row[last] * shape[c] / shape[last] for c in range(len(row), len(grid))]


def van_regemorter_ion(delta_e, g_lower, f, temperatures, rydberg):
    """Van Regemorter for a positive ion: the Gaunt factor max(0.2, 0.276 exp(y) E1(y)), which
    stays finite near threshold where an ion's Coulomb attraction keeps the cross section up."""
    pref = 8.0 * math.pi / math.sqrt(3.0) * (rydberg / delta_e) * g_lower * f
    return [pref * max(0.2, 0.276 * exp_e1(delta_e / (K_B * T))) for T in temperatures]


def fit_power_law_model(cells, rows, g, nstar, E, grid, t_ref=1e4):
    """Effective collision strengths of transitions without a dipole: 
    c (g_i g_j / (g_i + g_j)) (n*_i n*_j)^beta kT / (kT + dE) (T / t_ref)^alpha, with c and beta
    fitted by least squares on the anchor rows at t_ref and alpha their mean log slope from t_ref
    to the grid's end. Returns a function of (i, j)."""
    at = grid.index(t_ref)

    def thr(i, j, T):
        return K_B * T / (K_B * T + E[j] - E[i])

    xs = [math.log(nstar[i] * nstar[j]) for i, j in cells]
    ys = [math.log(rows[(i, j)][at] / (g[i] * g[j] / (g[i] + g[j]) * thr(i, j, t_ref))) for i, j in cells]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    # Anchors of one n* (levels of one term) fix no dependence on n*.
    beta = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx > 1e-6 else 0.0
    c = math.exp(my - beta * mx)
    alpha = sum(math.log(rows[p][-1] / rows[p][at]) / math.log(grid[-1] / t_ref) for p in cells) / len(cells)

    def model(i, j):
        amp = c * g[i] * g[j] / (g[i] + g[j]) * (nstar[i] * nstar[j]) ** beta
        return [amp * thr(i, j, T) * (T / t_ref) ** alpha for T in grid]
    return model
