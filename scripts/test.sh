#!/usr/bin/env bash
# Builds the package in fresh venvs and runs the test suite in each: CPython 3.8
# with pandas 2.0.3, CPython 3.11 with the newest pandas, and the ends of the
# supported range between them (pandas 1.5 and 2.2, each with a numpy of its time).
cd "$(dirname "$0")/.."
source scripts/common.sh

combos=(
    "3.8 pandas==2.0.3"
    "3.11 pandas"
    "3.10 pandas==1.5.3 numpy<1.25"
    "3.12 pandas==2.2.3 numpy<2.3"
)

status=0
for combo in "${combos[@]}"; do
    read -r -a words <<<"$combo"
    version=${words[0]}
    venv=".venv-test-$version"
    echo "== CPython $combo"
    make_venv "$venv" "$(python_for "$version")" "${words[@]:1}" pytest
    "$venv/bin/python" -c "import sys, numpy, pandas; print('python', sys.version.split()[0], 'pandas', pandas.__version__, 'numpy', numpy.__version__)"
    "$venv/bin/python" -m pytest -q -p no:cacheprovider </dev/null || status=1
done

# Then the limit-price core under hostile compiler flags, and the suite again
# with ASan and UBSan.
echo "== limit-price core built with -O3 -march=native -ffp-contract=fast"
bash scripts/core_check.sh "$PWD/.venv-test-3.11/bin/python" || status=1

echo "== CPython 3.11 pandas, ASan + UBSan"
bash scripts/sanitize.sh || status=1
exit $status
