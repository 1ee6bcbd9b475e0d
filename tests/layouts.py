"""The same array values in every layout and kind a caller may pass: reading an argument in
place, or copying it where its layout or dtype rules a view out, must give the bits of a
contiguous float64 copy."""
import numpy as np

LAYOUT_IDS = ["contiguous", "fortran", "reversed", "strided", "negative_stride", "read_only", "byte_swapped",
              "unaligned", "float32", "integer"]


def layouts(a):
    """`a` (a float64 array) as each layout of LAYOUT_IDS: C and Fortran order, reversed strides
    of a reversed copy, a slice with a step of a bigger buffer, a slice with a negative step,
    read-only, byte-swapped, unaligned, and float32 and integer arrays (of `a`'s values rounded
    to those kinds, so compare against `exact(a)`)."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    big = np.zeros(tuple(3 * n for n in a.shape))
    strided = big[tuple(slice(None, None, 3) for _ in a.shape)]
    strided[...] = a
    backwards = np.zeros_like(big)[tuple(slice(None, None, -3) for _ in a.shape)]
    backwards[...] = a
    read_only = a.copy()
    read_only.flags.writeable = False
    raw = np.zeros(a.size * 8 + 1, dtype=np.uint8)
    unaligned = raw[1:].view(np.float64).reshape(a.shape)
    unaligned[...] = a
    return {"contiguous": a, "fortran": np.asfortranarray(a), "reversed": np.flip(np.flip(a).copy()),
            "strided": strided, "negative_stride": backwards, "read_only": read_only,
            "byte_swapped": a.astype(">f8"), "unaligned": unaligned, "float32": a.astype(np.float32),
            "integer": np.round(a).astype(np.int64)}


def exact(a, layout):
    """The float64 values a call sees for `a` passed in `layout`."""
    return np.asarray(layouts(a)[layout], dtype=np.float64).copy()


def in_layout(args, layout):
    """`args` with every float64 array, inside lists at any depth too, given in `layout`."""
    if isinstance(args, np.ndarray) and args.dtype == np.float64:
        return layouts(args)[layout]
    if isinstance(args, (list, tuple)):
        return type(args)(in_layout(a, layout) for a in args)
    return args


def as_float64(args, layout):
    """`args` with every array replaced by the contiguous float64 copy of what `layout` holds."""
    if isinstance(args, np.ndarray) and args.dtype == np.float64:
        return exact(args, layout)
    if isinstance(args, (list, tuple)):
        return type(args)(as_float64(a, layout) for a in args)
    return args


def same_bits(a, b):
    """Whether two results (floats, arrays, nested lists of them) are the same bits."""
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same_bits(x, y) for x, y in zip(a, b))
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def check_layouts(f, args, layout):
    """f(*args) with the arrays in `layout` against f on contiguous float64 copies of the same
    values: the same bits."""
    got = f(*in_layout(args, layout))
    want = f(*as_float64(args, layout))
    assert same_bits(got, want), (f.__name__, layout)
