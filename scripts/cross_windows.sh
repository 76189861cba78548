#!/usr/bin/env bash
# Cross-compiles every translation unit of both modules for 64-bit Windows with
# mingw-w64, against the CPython headers with a Windows pyconfig.h
# (tools/windows/pyconfig.h), then links each module as a .pyd against an import
# library of the python3X.dll symbols it uses. Proof that the sources build for
# Windows; nothing is run.
#
#   bash scripts/cross_windows.sh [PYTHON]     (default: CPython 3.11 from pyenv)
#
# NV_MINGW_CXX names another cross-compiler. When it is missing and this runs as
# root with apt-get (CI), Debian's g++-mingw-w64-x86-64 is installed.
cd "$(dirname "$0")/.."
source scripts/common.sh

# The posix threading flavour: the win32 one has no std::mutex, which pybind11 uses (MSVC has it).
cxx=${NV_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && [ -z "${NV_MINGW_CXX:-}" ]; then
        echo "cross-compiler $cxx not found: installing Debian's g++-mingw-w64-x86-64"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++-mingw-w64-x86-64 >/dev/null
    fi
    if ! command -v "$cxx" >/dev/null 2>&1; then
        echo "cross-compiler $cxx not found: install Debian's g++-mingw-w64-x86-64" \
             "(apt-get install g++-mingw-w64-x86-64) or point NV_MINGW_CXX at a mingw-w64 g++" >&2
        exit 1
    fi
fi
tool_prefix=${cxx%g++*}

python=${1:-$(python_for 3.11)}
out=build/cross-windows
rm -rf "$out"
mkdir -p "$out/include" "$out/obj"

# The interpreter's headers with the Windows configuration in place of its own.
"$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])' >"$out/include-dir"
cp -R "$(cat "$out/include-dir")"/. "$out/include/"
cp tools/windows/pyconfig.h "$out/include/pyconfig.h"
pyver=$("$python" -c 'import sys; print("%d%d" % sys.version_info[:2])')

# pybind11's headers, the build requirement's version for this interpreter.
"$python" -m pip install -q --disable-pip-version-check --root-user-action=ignore --target "$out/pybind11" \
    "pybind11>=3.0,<3.1; python_version < '3.9'" "pybind11>=3.0; python_version >= '3.9'"
pybind11_include=$(echo "$out"/pybind11/pybind11/include)

# -pedantic-errors: no GNU extension in our sources (MSVC has none of them);
# the interpreter's and pybind11's headers are system headers, outside that rule.
flags=(-std=c++17 -O0 -pedantic-errors -Wall -Wextra -Wno-missing-field-initializers -fvisibility=hidden
       -DNV_VERSION='"0+cross"' -Icommon -isystem "$out/include" -isystem "$pybind11_include")
sources=(common/*.cpp market/*.cpp trader/*.cpp)
echo "compiling ${#sources[@]} translation units for Windows x64 with $cxx against the CPython ${pyver:0:1}.${pyver:1} headers"

compile_one() {
    local src=$1 obj
    obj="$out/obj/$(echo "$src" | tr / _ | sed 's/\.cpp$//').o"
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" || { echo "!! $src does not compile for Windows" >&2; return 1; }
}
status=0
pids=()
for src in "${sources[@]}"; do
    compile_one "$src" &
    pids+=($!)
    if [ ${#pids[@]} -ge 2 ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" = 0 ] || { echo "cross-compilation for Windows failed" >&2; exit 1; }

# Link each module as a .pyd. The import library lists the interpreter symbols
# the objects import (__imp_ references, and functions whose address a static
# table holds), as python3X.dll exports them.
for mod in market trader; do
    objs=("$out"/obj/common_*.o "$out"/obj/${mod}_*.o)
    "${tool_prefix}nm" -u "${objs[@]}" | awk '{print $NF}' | sed -n -e 's/^__imp_//p' -e '/^_\{0,1\}Py/p' | sort -u |
        { echo "LIBRARY python$pyver.dll"; echo "EXPORTS"; cat; } >"$out/python$pyver.def"
    "${tool_prefix}dlltool" -d "$out/python$pyver.def" -l "$out/libpython$pyver.a"
    "$cxx" -shared -static -o "$out/norvane_$mod.pyd" "${objs[@]}" "$out/libpython$pyver.a" ||
        { echo "!! norvane_$mod.pyd does not link for Windows" >&2; exit 1; }
    "${tool_prefix}objdump" -p "$out/norvane_$mod.pyd" >"$out/norvane_$mod.headers.txt"
    grep -q "\] PyInit_norvane_$mod\$" "$out/norvane_$mod.headers.txt" ||
        { echo "!! norvane_$mod.pyd does not export PyInit_norvane_$mod" >&2; exit 1; }
    echo "linked $out/norvane_$mod.pyd (exports PyInit_norvane_$mod; imports from python$pyver.dll)"
done
