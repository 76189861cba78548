#!/usr/bin/env bash
# Sets up a venv (CPython 3.11, newest pandas) with the package and runs the main
# job offline against the bundled stand-ins on 127.0.0.1, saying what it does.
cd "$(dirname "$0")/.."
source scripts/common.sh

python=$(python_for 3.11)
stage "venv (CPython 3.11) with pandas" new_venv .venv-demo "$python" pandas
stage "building and installing the package (about a minute)" \
    .venv-demo/bin/python -m pip install -q --disable-pip-version-check .
.venv-demo/bin/python scripts/demo.py
