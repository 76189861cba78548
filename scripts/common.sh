# Shared by the setup scripts: find a pyenv interpreter and build a venv with the package.
set -euo pipefail

# python_for 3.8 -> path of the newest installed CPython 3.8.x
python_for() {
    local want=$1 root
    root=$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")
    local found
    found=$(ls -d "$root"/versions/"$want".* 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -n "$found" ] && [ -x "$found/bin/python" ]; then
        echo "$found/bin/python"
    elif command -v "python$want" >/dev/null 2>&1; then
        command -v "python$want"
    else
        echo "no CPython $want found (install it with: pyenv install $want)" >&2
        return 1
    fi
}

# make_venv DIR PYTHON PIP-REQUIREMENT... : a fresh venv with the package and the given packages
make_venv() {
    local dir=$1 python=$2
    shift 2
    rm -rf "$dir"
    "$python" -m venv "$dir"
    "$dir/bin/python" -m pip install -q --disable-pip-version-check -U pip
    "$dir/bin/python" -m pip install -q --disable-pip-version-check "$@"
    "$dir/bin/python" -m pip install -q --disable-pip-version-check .
}
