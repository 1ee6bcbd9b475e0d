"""Wavelength grids of the built-in spectra: regular steps, deterministic irregular sampling and
line wavelengths of hydrogen-like ions."""
import math

GOLDEN = (math.sqrt(5.0) - 1.0) / 2.0
# 1 / R_inf in A: hydrogen-like wavelengths are this over Z^2 (1/n1^2 - 1/n2^2).
RYDBERG_A = 911.26705


def quantize(x, decimals):
    return float(f"{x:.{decimals}f}")


def steps(first, last, step):
    """first, first + step, ..., last (last must lie on the grid)."""
    n = round((last - first) / step)
    out = [first + k * step for k in range(n + 1)]
    if abs(out[-1] - last) > 1e-9 * max(1.0, abs(last)):
        raise ValueError(f"{last} is not on the grid from {first} by {step}")
    out[-1] = last
    return [float(round(v, 9)) for v in out]


def irregular(lo, hi, n, decimals, must=()):
    """n wavelengths from lo to hi (both included), irregularly spaced.

    Points are evenly spaced in ln(lambda + s), with s a tenth of the span so that the short end
    is not crowded, then each interior point is moved by up to a third of its step along the
    golden-ratio sequence; each wavelength in `must` replaces the nearest point. Rounded to
    `decimals` and strictly ascending.
    """
    if n < 2:
        raise ValueError("an irregular segment needs both ends")
    s = (hi - lo) / 10.0
    a, b = math.log(lo + s), math.log(hi + s)
    u = [a + (b - a) * k / (n - 1) for k in range(n)]
    pts = [math.exp(v) - s for v in u]
    for k in range(1, n - 1):
        step = min(pts[k] - pts[k - 1], pts[k + 1] - pts[k])
        pts[k] += (((k * GOLDEN) % 1.0) - 0.5) * step * 2.0 / 3.0
    pts[0], pts[-1] = lo, hi
    for m in must:
        if not lo < m < hi:
            raise ValueError(f"{m} outside ({lo}, {hi})")
        k = min(range(1, n - 1), key=lambda i: abs(pts[i] - m))
        pts[k] = m
    out = sorted(quantize(p, decimals) for p in pts)
    out[0], out[-1] = lo, hi
    if any(y <= x for x, y in zip(out, out[1:])):
        raise ValueError(f"irregular grid {lo}..{hi} with {n} points is not strictly ascending")
    return out


def hydrogenic_lines(lo, hi, charges, max_lower=20, max_jump=10, decimals=2):
    """Wavelengths of hydrogen-like ions Z (lower level n1, upper n2 = n1 + 1 .. n1 + max_jump)
    in (lo, hi), strongest-first order: small jump, low n1, low Z."""
    found = []
    for jump in range(1, max_jump + 1):
        for n1 in range(1, max_lower + 1):
            n2 = n1 + jump
            for z in charges:
                lam = RYDBERG_A / (z * z * (1.0 / (n1 * n1) - 1.0 / (n2 * n2)))
                lam = quantize(lam, decimals)
                if lo < lam < hi and lam not in found:
                    found.append(lam)
    return found
