#!/usr/bin/env bash
# Builds the limit-price core alone with hostile floating-point flags on the
# command line (contraction allowed, every instruction of this CPU) and checks
# its limit prices against Python's decimal steps. Usage: core_check.sh PYTHON
# (a python with numpy).
set -euo pipefail
cd "$(dirname "$0")/.."
python=$1
cmake=$(command -v cmake || true)
if [ -z "$cmake" ]; then
    "$python" -m pip install -q --disable-pip-version-check cmake
    cmake=$(dirname "$python")/cmake
fi
build=build/core-check
rm -rf "$build"
"$cmake" -S tests/core -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-O3 -march=native -ffp-contract=fast" >/dev/null
"$cmake" --build "$build" >/dev/null
for lib in "$build"/libnv_limits_core.so "$build"/libnv_limits_core.dylib "$build"/nv_limits_core.dll; do
    [ -f "$lib" ] && break
done
"$python" tests/core/core_check.py "$lib"
