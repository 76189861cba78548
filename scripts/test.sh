#!/usr/bin/env bash
# Builds the package in fresh venvs and runs the test suite in each: CPython 3.8
# with pandas 2.0.3, CPython 3.11 with the newest pandas, and the ends of the
# supported range between them (pandas 1.5 and 2.2, each with a numpy of its time).
# On 3.11 it also fetches the terminal SDK's wheel for the SDK conformance test;
# pytest -rs shows every skip and its reason.
# pyarrow goes where a wheel with the Arrow C stream interface (14+) exists for
# that Python and numpy, so the Arrow-backed columns are tested on three pandas;
# the pandas 1.5 venv runs without it. The 3.11 venv also runs the benchmarks
# once at 5,500 rows, as a smoke test that fails only on an error.
cd "$(dirname "$0")/.."
source scripts/common.sh

combos=(
    "3.8 pandas==2.0.3 pyarrow>=14"
    "3.11 pandas pyarrow>=14"
    "3.10 pandas==1.5.3 numpy<1.25"
    "3.12 pandas==2.2.3 numpy<2.3 pyarrow>=14"
)

status=0
for combo in "${combos[@]}"; do
    read -r -a words <<<"$combo"
    version=${words[0]}
    venv=".venv-test-$version"
    echo "== CPython $combo"
    make_venv "$venv" "$(python_for "$version")" "${words[@]:1}" pytest
    "$venv/bin/python" -c "import sys, numpy, pandas; print('python', sys.version.split()[0], 'pandas', pandas.__version__, 'numpy', numpy.__version__)"
    "$venv/bin/python" -c "import pyarrow; print('pyarrow', pyarrow.__version__)" 2>/dev/null || echo "pyarrow: none"
    sdk_wheel=""
    if [ "$version" = "3.11" ]; then
        # The vendor's SDK wheel, for the conformance test over its Python layer (kept in the venv).
        sdk_wheel="$venv/sdk-wheel"
        "$venv/bin/python" -m pip download -q --disable-pip-version-check --no-deps -d "$sdk_wheel" \
            xtquant==250807.1.2 || echo "!! could not fetch the xtquant wheel: the SDK conformance test is skipped"
    fi
    NORVANE_XTQUANT_WHEEL="$sdk_wheel" "$venv/bin/python" -m pytest -q -rs -p no:cacheprovider </dev/null || status=1
    if [ "$version" = 3.11 ]; then
        echo "== benchmarks, smoke run"
        "$venv/bin/python" bench/bench_limits.py --rows 5500 </dev/null || status=1
        "$venv/bin/python" bench/bench_snapshot.py --repeat 1 --fault-calls 2 --pace-calls 0 </dev/null || status=1
    fi
done

# Then the limit-price core under hostile compiler flags, and the suite again
# with ASan and UBSan.
echo "== limit-price core built with -O3 -march=native -ffp-contract=fast"
bash scripts/core_check.sh "$PWD/.venv-test-3.11/bin/python" || status=1

echo "== CPython 3.11 pandas, ASan + UBSan"
NORVANE_XTQUANT_WHEEL="$PWD/.venv-test-3.11/sdk-wheel" bash scripts/sanitize.sh || status=1
exit $status
