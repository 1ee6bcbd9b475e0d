"""Monotone piecewise-cubic (Fritsch-Carlson) interpolation, used on log-log axes."""
import math


def pchip_slopes(x, y):
    n = len(x)
    h = [x[k + 1] - x[k] for k in range(n - 1)]
    d = [(y[k + 1] - y[k]) / h[k] for k in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for k in range(1, n - 1):
        if d[k - 1] * d[k] <= 0.0:
            m[k] = 0.0
        else:
            w1 = 2 * h[k] + h[k - 1]
            w2 = h[k] + 2 * h[k - 1]
            m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k])
    # Ends: keep the sign of the first/last secant and stay within three times it.
    for k, dk in ((0, d[0]), (n - 1, d[-1])):
        if m[k] * dk <= 0.0:
            m[k] = 0.0
        elif abs(m[k]) > 3 * abs(dk):
            m[k] = 3 * dk
    return m


def pchip(x, y, xs):
    """Values at xs of the monotone cubic through (x, y); x ascending, xs within [x0, xn]."""
    m = pchip_slopes(x, y)
    out = []
    k = 0
    for t in xs:
        while k + 1 < len(x) - 1 and t > x[k + 1]:
            k += 1
        h = x[k + 1] - x[k]
        s = (t - x[k]) / h
        h00 = (1 + 2 * s) * (1 - s) ** 2
        h10 = s * (1 - s) ** 2
        h01 = s * s * (3 - 2 * s)
        h11 = s * s * (s - 1)
        out.append(h00 * y[k] + h10 * h * m[k] + h01 * y[k + 1] + h11 * h * m[k + 1])
    return out


def loglog_pchip(x, y, xs):
    lx = [math.log10(v) for v in x]
    ly = [math.log10(v) for v in y]
    return [10.0 ** v for v in pchip(lx, ly, [math.log10(v) for v in xs])]
