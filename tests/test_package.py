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
def test_stubs_beside_the_module_and_as_a_stub_package(name):
    module = __import__(name)
    site = os.path.dirname(module.__file__)
    with open(os.path.join(site, name + ".pyi"), encoding="utf-8") as f:
        stub = f.read()
    with open(os.path.join(site, name + "-stubs", "__init__.pyi"), encoding="utf-8") as f:
        assert f.read() == stub
    files = {str(f).replace(os.sep, "/") for f in metadata.files("norvane")}
    assert {name + ".pyi", name + "-stubs/__init__.pyi"} <= files


def test_licence_in_the_metadata():
    meta = metadata.metadata("norvane")
    assert meta["License-Expression"] == "MIT"
    assert "Topic :: Office/Business :: Financial :: Investment" in meta.get_all("Classifier")
    licence = [f for f in metadata.files("norvane") if f.name == "LICENSE"]
    assert licence and "the norvane developers" in licence[0].read_text(encoding="utf-8")
