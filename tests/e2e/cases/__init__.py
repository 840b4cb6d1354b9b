"""The desktop suite's cases, one module per area; each `case_NAME(suite)` runs on its own."""

import inspect

from . import demo, page, tray, windows

MODULES = (windows, page, tray, demo)


def all_cases():
    """(name, function) of every case, module by module in the order written."""
    found = []
    for module in MODULES:
        functions = [f for n, f in vars(module).items()
                     if n.startswith("case_") and inspect.isfunction(f)]
        functions.sort(key=lambda f: f.__code__.co_firstlineno)
        found += [(f.__name__[5:], f) for f in functions]
    return found
