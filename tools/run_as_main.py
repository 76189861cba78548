"""Run an installed norvane extension module as the main program.

    python tools/run_as_main.py norvane_market

Extension modules have no code object, so ``python -m`` cannot run them; this
loads the module's shared library under the name ``__main__`` instead, which
runs its main-program block.
"""
import importlib.machinery
import importlib.util
import sys


def run_as_main(name):
    spec = importlib.util.find_spec(name)
    if spec is None or not isinstance(spec.loader, importlib.machinery.ExtensionFileLoader):
        raise SystemExit("%s: no installed extension module of that name" % name)
    loader = importlib.machinery.ExtensionFileLoader("__main__", spec.origin)
    main_spec = importlib.util.spec_from_file_location("__main__", spec.origin, loader=loader)
    module = importlib.util.module_from_spec(main_spec)
    sys.modules["__main__"] = module
    main_spec.loader.exec_module(module)
    return module


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: run_as_main.py MODULE")
    run_as_main(sys.argv[1])
