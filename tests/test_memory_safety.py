"""Memory faults: out-of-bounds reads on degenerate tables, allocations that grow with an argument
instead of with the result, and the error a failed allocation gives."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quoral
from quoral.math import voigt_function
from quoral.transition import photoionization

# The sanitizer runtime reserves terabytes of address space for its shadow memory: an address-space
# limit and an instrumented interpreter cannot meet.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")

SIGMA = np.array([[1e15, 2e15], [1e-18, 1e-18]])
SIGMA_NAN = np.array([[np.nan, np.nan], [1e-18, 1e-18]])
SPECTRUM = np.array([[50.0, 300.0], [1.0, 1.0]])
SPECTRUM_NAN = np.array([[np.nan], [1.0]])


def photoionization_forms(sigma, spectrum):
    yield photoionization.R_ik(sigma, spectrum, 0.0)
    yield from photoionization.R_K([sigma], spectrum, 0.0)
    yield from photoionization.R_ZK([[sigma], []], spectrum, 0.0)[0]
    yield from photoionization.R_XZK([0.0], [[sigma], []], spectrum, [0.0])[0][0]


@pytest.mark.parametrize("sigma, spectrum", [(SIGMA, SPECTRUM_NAN), (SIGMA_NAN, SPECTRUM), (SIGMA_NAN, SPECTRUM_NAN),
                                             (SIGMA, np.array([[np.nan, 100.0], [1.0, 1.0]])),
                                             (np.array([[np.nan], [1e-18]]), SPECTRUM)],
                         ids=["one NaN wavelength", "NaN frequencies", "both NaN", "a NaN wavelength",
                              "one NaN frequency"])
@pytest.mark.parametrize("form", [
    lambda sigma, spectrum: photoionization.R_ik(sigma, spectrum, 0.0),
    lambda sigma, spectrum: photoionization.R_K([sigma], spectrum, 0.0),
    lambda sigma, spectrum: photoionization.R_ZK([[sigma], []], spectrum, 0.0),
    lambda sigma, spectrum: photoionization.R_XZK([0.0], [[sigma], []], spectrum, [0.0]),
], ids=["R_ik", "R_K", "R_ZK", "R_XZK"])
def test_tables_with_nan_abscissae_are_refused(sigma, spectrum, form):
    # fault: a one-column spectrum with a NaN wavelength made the table walker read the second
    # abscissa of a one-point table (heap-buffer-overflow under the sanitizer); such a table has
    # no range and is refused before it is read
    with pytest.raises(ValueError, match=r"\[0, 0\] must be finite"):
        form(sigma, spectrum)


def test_the_same_tables_with_a_range_do_ionize():
    # the guard above must not hide real overlaps: c / 100 nm = 3e15 s-1 lies above the cross
    # section, c / 150 nm .. c / 300 nm = 1e15 .. 2e15 s-1 covers it
    assert all(r > 0 for r in photoionization_forms(SIGMA, SPECTRUM))


def run(code, limit_bytes=None, timeout=600):
    """Runs code in a fresh interpreter, optionally under an address-space limit."""
    prelude = ""
    if limit_bytes is not None:
        prelude = f"import resource; resource.setrlimit(resource.RLIMIT_AS, ({limit_bytes}, {limit_bytes}))\n"
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)


@pytest.mark.skipif(UNDER_ASAN, reason="an address-space limit does not combine with the sanitizer runtime")
def test_a_large_Y_needs_no_memory_of_its_size():
    # fault: H_X allocated three buffers of Y doubles for a two-point result (1 GiB each here)
    result = run("""
        import numpy as np, quoral
        H = quoral.math.voigt_function.H_X(np.array([0.0, 1.0]), 0.5, 2**27)
        print(repr(H.tolist()))
    """, limit_bytes=1 << 30)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == repr(voigt_function.H_X(np.array([0.0, 1.0]), 0.5, 2**27).tolist())


def test_the_largest_Y_finishes():
    # fault: Y = 2**31 - 1 asked for 16 GiB buffers and the kernel's OOM killer ended the process
    result = run("""
        import math, numpy as np, quoral
        H = quoral.math.voigt_function.H_X(np.array([0.0, 1.0]), 0.5, 2**31 - 1)
        assert all(math.isfinite(h) and h > 0 for h in H), H
    """)
    assert result.returncode == 0, (result.returncode, result.stderr)


class Huge:
    """A sequence that reports more entries than any machine could hold."""

    def __init__(self, length, entry):
        self.length, self.entry = length, entry

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        if i >= self.length:
            raise IndexError(i)
        return self.entry


# The sanitizer runtime ends the process on a failed operator new, whatever its options say: the
# terabyte request runs in plain builds only.
TERABYTES = pytest.param(2**40, id="terabytes", marks=pytest.mark.skipif(UNDER_ASAN, reason="aborts under ASan"))


@pytest.mark.parametrize("length", [pytest.param(2**62, id="beyond max_size"),
                                    pytest.param(2**61 - 1, id="at max_size"), TERABYTES])
@pytest.mark.parametrize("call", [
    lambda s: photoionization.R_K(s, SPECTRUM, 0.0),
    lambda s: quoral.population.boltzmann_distribution.n_ZK(1e4, s, s),
    lambda s: quoral.transition.collisional_excitation.R_XZKK([1e4], [1.0], [np.ones(2)], [np.zeros(2)], [[s]]),
], ids=["list of tables", "list of vectors", "nested list"])
def test_an_impossible_length_is_python_s_memory_error(call, length):
    # fault: "ValueError: vector::reserve" and "MemoryError: std::bad_alloc" instead of Python's own
    with pytest.raises(MemoryError) as error:
        call(Huge(length, np.zeros(1)))
    assert str(error.value) == ""
