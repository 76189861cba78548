#!/usr/bin/env bash
# Builds the package in fresh venvs and runs the test suite in each:
# CPython 3.8 with pandas 2.0.3, and CPython 3.11 with the newest pandas.
cd "$(dirname "$0")/.."
source scripts/common.sh

status=0
for combo in "3.8 pandas==2.0.3" "3.11 pandas"; do
    set -- $combo
    venv=".venv-test-$1"
    echo "== CPython $1, $2"
    make_venv "$venv" "$(python_for "$1")" "$2" pytest
    "$venv/bin/python" -c "import sys, pandas; print('python', sys.version.split()[0], 'pandas', pandas.__version__)"
    "$venv/bin/python" -m pytest -q -p no:cacheprovider || status=1
done
exit $status
