#!/usr/bin/env bash
# Lays out a resource folder: the executable beside python/python.exe and runtime/lanceur.py.
# usage: layout.sh EXECUTABLE FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
dest=$2
mkdir -p "$dest/python" "$dest/runtime"
cp -f "$exe" "$dest/ombelune-desktop"
cp -f "$here/python.exe" "$dest/python/python.exe"
cp -f "$here/lanceur.py" "$dest/runtime/lanceur.py"
chmod +x "$dest/ombelune-desktop" "$dest/python/python.exe"
