"""The docstring a registration gave a function, out of the `__doc__` the binding layer builds."""


def doc_body(function):
    """pybind11 writes the signature line, a blank line, the docstring and one more line break."""
    header, blank, body = function.__doc__.split("\n", 2)
    assert header.startswith(function.__name__ + "(") and blank == "" and body.endswith("\n\n")
    return body[:-1]
