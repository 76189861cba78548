"""What the installed distribution carries: version, licence, type stubs."""
import os

import pytest

from importlib import metadata

MODULES = ("norvane_market", "norvane_trader")


@pytest.mark.parametrize("name", MODULES)
def test_version_is_the_distributions(name):
    module = __import__(name)
    assert module.__version__ == metadata.version("norvane")
    assert isinstance(module.__version__, str)


@pytest.mark.parametrize("name", MODULES)
def test_stubs_sit_beside_the_module(name):
    module = __import__(name)
    stub = os.path.join(os.path.dirname(module.__file__), name + ".pyi")
    assert os.path.isfile(stub)
    files = {str(f) for f in metadata.files("norvane")}
    assert name + ".pyi" in files


def test_licence_in_the_metadata():
    meta = metadata.metadata("norvane")
    assert meta["License-Expression"] == "MIT"
    assert "Topic :: Office/Business :: Financial :: Investment" in meta.get_all("Classifier")
    licence = [f for f in metadata.files("norvane") if f.name == "LICENSE"]
    assert licence and "the norvane developers" in licence[0].read_text(encoding="utf-8")
