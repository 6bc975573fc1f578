#!/usr/bin/env bash
# Lays out a resource folder: the executable beside its web-process module (web-process/, found
# beside the executable in the build folder), python/python.exe and runtime/lanceur.py.
# usage: layout.sh EXECUTABLE FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
dest=$2
modules="$(dirname "$exe")/web-process"
mkdir -p "$dest/python" "$dest/runtime" "$dest/web-process"
cp -f "$exe" "$dest/ombelune-desktop"
if [ -d "$modules" ]; then
  cp -f "$modules"/*.so "$dest/web-process/"
else
  echo "layout.sh: no web-process module beside $exe: the program will refuse outside addresses" >&2
fi
cp -f "$here/python.exe" "$dest/python/python.exe"
cp -f "$here/lanceur.py" "$dest/runtime/lanceur.py"
chmod +x "$dest/ombelune-desktop" "$dest/python/python.exe"
