#!/usr/bin/env python3
"""Checks that every C and C++ file of the tree is formatted as .clang-format says.

Usage: format_check.py [source root] [clang-format program]
Prints each file that clang-format would change, with the first differing lines, and exits 1
when there is one. `clang-format -i <file>` formats it.
"""
import difflib
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

FOLDERS = ("backend", "bench", "config", "fuzz", "platform", "shell", "tests", "tools", "updates")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
SHOWN_LINES = 12


def source_files(root):
    for top in FOLDERS:
        base = root / top
        if base.is_dir():
            yield from sorted(f for f in base.rglob("*") if f.suffix in SUFFIXES and f.is_file())


def formatted(program, root, file):
    # --style=file finds the .clang-format of the root from the file's own path.
    result = subprocess.run([program, "--style=file", str(file)], cwd=root, capture_output=True,
                            text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{program} failed on {file}: {result.stderr.strip()}")
    return result.stdout


def main():
    root = (Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parents[2]).resolve()
    program = sys.argv[2] if len(sys.argv) > 2 else "clang-format"
    differing = 0
    files = list(source_files(root))
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda f: formatted(program, root, f), files))
    for file, wanted in zip(files, results):
        text = file.read_text(encoding="utf-8")
        if text == wanted:
            continue
        differing += 1
        relative = file.relative_to(root)
        print(f"{relative}: not formatted (clang-format -i {relative})")
        diff = difflib.unified_diff(text.splitlines(), wanted.splitlines(), lineterm="", n=0)
        for line in list(diff)[2:2 + SHOWN_LINES]:
            print(f"    {line}")
    print(f"{differing} of {len(files)} file(s) differ from .clang-format under {root}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
