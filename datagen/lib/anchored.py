"""Pulling a model curve through stated values while keeping it monotonic.

Between two consecutive anchors the curve keeps the model's shape: each step of ln(value) is the
model's step, floored at a quarter of the mean step so that the run never turns back, and all
steps are scaled so that the run meets both anchors exactly.
"""
import math

from lib.check import require


def monotonic_through(model, anchors, rising):
    """Values over indices min(anchors)..max(anchors) that rise (or fall) monotonically through
    every anchor {index: value}, following the shape of model[index]."""
    require(len(anchors) >= 2, "need two anchors")
    keys = sorted(anchors)
    sign = 1.0 if rising else -1.0
    out = {keys[0]: anchors[keys[0]]}
    for a, b in zip(keys, keys[1:]):
        total = sign * (math.log(anchors[b]) - math.log(anchors[a]))
        require(total > 0, "anchors at %d and %d do not run the stated way", a, b)
        floor = 0.25 * total / (b - a)
        steps = [max(sign * (math.log(model[k + 1]) - math.log(model[k])), floor) for k in range(a, b)]
        scale = total / sum(steps)
        level = math.log(anchors[a])
        for k, step in zip(range(a, b), steps):
            level += sign * step * scale
            out[k + 1] = math.exp(level)
        out[b] = anchors[b]  # exact, not the sum of the steps
    return [out[k] for k in range(keys[0], keys[-1] + 1)]
