"""Cost of quoral.element.c_i.sigma_vs_nu_K() (158 tables, 168,209 columns rebuilt on every call)
against copying the same columns in NumPy, per table and as one block. Prints the ratios."""
import timeit

import numpy as np

from quoral.element import c_i


def best(fn, number, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def main():
    tables = c_i.sigma_vs_nu_K()
    stored = [np.array(t) for t in tables]
    block = np.concatenate([t for t in stored if t.shape[1]], axis=1)
    columns = sum(t.shape[1] for t in stored)

    t_call = best(c_i.sigma_vs_nu_K, 50)
    t_copy = best(lambda: [t.copy() for t in stored], 50)
    t_block = best(block.copy, 200)
    print(f"sigma_vs_nu_K(): {columns} columns, {t_call * 1e3:.3f} ms per call")
    print(f"numpy, 158 table copies: {t_copy * 1e3:.3f} ms  ratio {t_call / t_copy:.2f}")
    print(f"numpy, one 2 x {columns} copy: {t_block * 1e3:.3f} ms  ratio {t_call / t_block:.2f}")

    t_f = best(c_i.f_vs_T_KK, 20)
    ups = [[np.array(c) for c in row] for row in c_i.f_vs_T_KK()]
    t_fcopy = best(lambda: [[c.copy() for c in row] for row in ups], 20)
    print(f"f_vs_T_KK(): {t_f * 1e3:.3f} ms per call; numpy nested copies {t_fcopy * 1e3:.3f} ms  "
          f"ratio {t_f / t_fcopy:.2f}")


if __name__ == "__main__":
    main()
