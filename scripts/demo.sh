#!/usr/bin/env bash
# Sets up a venv (CPython 3.11, newest pandas) with the package and runs the main
# job offline against the bundled stand-ins on 127.0.0.1.
cd "$(dirname "$0")/.."
source scripts/common.sh

make_venv .venv-demo "$(python_for 3.11)" pandas
.venv-demo/bin/python scripts/demo.py
