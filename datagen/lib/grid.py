"""The 189-point temperature grid shared by every ion's cooling efficiency."""
from lib.check import require, require_equal
from lib.inputs import numbers, sig_round


def temperature_grid():
    stated = [float(s) for s in numbers("temperature_grid.txt")]
    upper = [float(sig_round(10.0 ** (6.70 + 0.02 * m), 3)) for m in range(66)]
    grid = stated + upper
    require_equal(len(stated), 123, "stated grid points")
    require_equal(upper, [float(s) for s in numbers("temperature_grid_upper.txt")], "grid points above 5.00e6 K")
    require_equal(len(grid), 189, "grid points")
    require(all(a < b for a, b in zip(grid, grid[1:])), "grid not strictly ascending")
    for index, value in ((0, 1e4), (122, 5e6), (123, 5.01e6), (138, 1e7), (188, 1e8)):
        require_equal(grid[index], value, f"grid entry {index}")
    for value in grid:
        require_equal(float(sig_round(value, 3)), value, "three significant digits")
    return grid
