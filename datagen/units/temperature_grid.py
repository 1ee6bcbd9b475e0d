from lib import cpp
from lib.grid import temperature_grid


def generate(out):
    text = cpp.header("inputs/temperature_grid.txt, inputs/temperature_grid_upper.txt", "quoral::element::detail",
                      [cpp.double_array("temperature_grid", temperature_grid())])
    out.header("quoral/element/data/temperature_grid.hpp", text)
