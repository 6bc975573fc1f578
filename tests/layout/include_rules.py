#!/usr/bin/env python3
"""Checks every #include of the product code against the layering rule of platform/README.md.

Usage: include_rules.py [source root]   (default: the repository holding this file)
Prints one line per forbidden include (file:line: what, which rule) and exits 1 when there is one.

An include is resolved the way the compiler finds it: next to the including file first, then
from the source root (the one include folder of the product). A path found in neither place
(a generated or build-time header, or a system header) is judged by its text.
"""
import os
import re
import sys
from pathlib import Path

SCANNED = ("platform", "backend", "shell", "updates", "config")

LIBRARIES = ("platform/base", "platform/text", "platform/url", "platform/minisign", "platform/os")
SUBSYSTEMS = ("backend", "shell", "updates", "config")
# Folders inside platform/gtk/ that are libraries of their own, with rules of their own.
GTK_PARTS = ("web_process", "portable")
# The one header through which another subsystem may reach each subsystem.
CHIEF_HEADERS = {
    "backend": "backend/backend_control.h",
    "shell": "shell/shell.h",
    "updates": "updates/updates.h",
    "config": "config/app_context.h",
}

# The kind of file each platform folder holds; "interface" is the top of platform/.
PLATFORM_KINDS = {
    "platform/interface": "interface",
    "platform/impl": "impl",
    "platform/updater": "updater",
    "platform/windows_data": "windows_data",
    "platform/gtk": "gtk",
    "platform/gtk/portable": "portable",
    "platform/gtk/web_process": "web_process",
} | {folder: "library" for folder in LIBRARIES}

# Project folders that a file of each kind may include besides its own; a subsystem's includes
# of other subsystems are checked against CHIEF_HEADERS.
INTERFACE_AND_LIBRARIES = {"platform/interface"} | set(LIBRARIES)
ALLOWED = {
    "library": {"platform/base"},
    "windows_data": {"platform/base", "platform/os"},
    "interface": INTERFACE_AND_LIBRARIES,
    "impl": INTERFACE_AND_LIBRARIES,
    "updater": INTERFACE_AND_LIBRARIES,
    "portable": INTERFACE_AND_LIBRARIES,
    "gtk": INTERFACE_AND_LIBRARIES | {"platform/gtk/portable"},
    # Another process: the libraries without process, file or signature machinery.
    "web_process": {"platform/base", "platform/text", "platform/url"},
    "subsystem": INTERFACE_AND_LIBRARIES,
}
# Single files of a folder otherwise closed to a kind: the wire format both ends of the
# web-process channel speak.
ALLOWED_FILES = {"gtk": {"platform/gtk/web_process/wire.h"}}

RULE_LIBRARY = "libraries use only the standard library, system libraries and base"
RULE_WINDOWS = "the Windows-only data uses only base and os"
RULE_INTERFACE = "the interface never includes impl/, updater/ or gtk/"
RULE_PLATFORM = "nothing in platform/ includes a subsystem"
RULE_TOOLKIT = "only gtk/, outside gtk/portable/, may include toolkit, WebKit, GLib or X11 headers"
RULE_SUBSYSTEM = ("subsystems use the interface and the libraries, and reach another subsystem "
                  "only through its chief header")
RULE_SYSTEM = "subsystems reach the operating system only through platform/"
RULE_IMPL = "impl/ and updater/ use the interface and the libraries"
RULE_PORTABLE = "gtk/portable/ uses the interface and the libraries"
RULE_GTK = "gtk/ uses the interface, gtk/portable/, the libraries and web_process/wire.h"
RULE_WEB_PROCESS = ("the web-process module uses its own folder, base/, text/, url/ and the "
                    "web-extension API, nothing of the program")
RULE_PRODUCT = "the product includes only platform/ and the subsystems"
RULE_NEW_FOLDER = "a folder of platform/ needs its rule in this table"
RULE_CURL = "only updater/ may include curl"
RULE_SODIUM = "only minisign/ may include sodium"
RULE_BROTLI = "only config/ (the embedded asset table) may include brotli"
RULE_ICU = "only text/, url/ and the subsystems may include ICU"
RULE_JSON = "only impl/, updater/, gtk/ and the subsystems may include the JSON library"

BROKEN_RULE = {
    "library": RULE_LIBRARY,
    "windows_data": RULE_WINDOWS,
    "interface": RULE_INTERFACE,
    "impl": RULE_IMPL,
    "updater": RULE_IMPL,
    "portable": RULE_PORTABLE,
    "gtk": RULE_GTK,
    "web_process": RULE_WEB_PROCESS,
    "subsystem": RULE_SUBSYSTEM,
}

# System headers of the toolkit, the engine and the display, for gtk/ only.
TOOLKIT = re.compile(r"^(gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|webkit|webkit2/|jsc/|"
                     r"JavaScriptCore/|X11/|cairo|pango|libsoup/|wayland-)")
# Of those, what WebKit gives a web-process module: the extension API (whose requests carry
# libsoup headers) and the GLib it is built on.
WEB_EXTENSION_API = re.compile(r"^(webkit2/webkit-web-extension\.h|webkitdom/|jsc/|glib|gio/|"
                               r"gobject/|libsoup/)")
# Third-party libraries, each with the folders that may include it.
THIRD_PARTY = (
    (re.compile(r"^curl/"), {"platform/updater"}, RULE_CURL),
    (re.compile(r"^sodium(\.h$|/)"), {"platform/minisign"}, RULE_SODIUM),
    (re.compile(r"^brotli/"), {"config"}, RULE_BROTLI),
    (re.compile(r"^unicode/"), {"platform/text", "platform/url"} | set(SUBSYSTEMS), RULE_ICU),
    (re.compile(r"^nlohmann/"),
     {"platform/impl", "platform/updater", "platform/gtk"} | set(SUBSYSTEMS), RULE_JSON),
)
# POSIX and other operating-system headers that only platform/ may include.
POSIX = re.compile(r"^(unistd|fcntl|signal|spawn|pthread|dirent|dlfcn|poll|termios|pwd|grp|"
                   r"syslog|netdb|semaphore|sched|libgen|glob|wordexp|strings|aio|mqueue)\.h$|"
                   r"^(sys|arpa|netinet|net)/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The project folder of a root-relative path ("platform/interface" for the top of
    platform/, "platform/gtk/portable" and "platform/gtk/web_process" for those parts of gtk/)."""
    parts = path.split("/")
    if parts[0] != "platform":
        return parts[0]
    if len(parts) == 2:
        return "platform/interface"
    if parts[1] == "gtk" and len(parts) > 3 and parts[2] in GTK_PARTS:
        return "platform/gtk/" + parts[2]
    return "platform/" + parts[1]


def kind_of(folder):
    if folder in SUBSYSTEMS:
        return "subsystem"
    return PLATFORM_KINDS.get(folder)


def resolve(root, path, quoted, include):
    """The root-relative path the compiler would open for `include` in `path`, or None."""
    candidates = [path.parent / include] if quoted else []
    candidates.append(Path(include))
    for candidate in candidates:
        normal = os.path.normpath(candidate.as_posix())
        if normal == ".." or normal.startswith("../") or os.path.isabs(normal):
            continue  # outside the tree
        if (root / normal).is_file():
            return normal
    return None


def check_project(mine, kind, target_path):
    """The rule that including the project file `target_path` breaks, or None."""
    target = folder_of(target_path)
    if target == mine:
        return None
    if target not in CHIEF_HEADERS and not target.startswith("platform/"):
        return RULE_PRODUCT
    if mine.startswith("platform/") and target in CHIEF_HEADERS:
        return RULE_PLATFORM
    if kind == "subsystem" and target in CHIEF_HEADERS:
        return None if target_path == CHIEF_HEADERS[target] else RULE_SUBSYSTEM
    if target in ALLOWED[kind] or target_path in ALLOWED_FILES.get(kind, ()):
        return None
    return BROKEN_RULE[kind]


def check_system(mine, kind, include):
    """The rule that including the system or third-party header `include` breaks, or None."""
    if TOOLKIT.match(include):
        if kind == "web_process":
            return None if WEB_EXTENSION_API.match(include) else RULE_WEB_PROCESS
        if kind != "gtk":
            return RULE_TOOLKIT
    for pattern, folders, rule in THIRD_PARTY:
        if pattern.match(include) and mine not in folders:
            return rule
    if POSIX.match(include) and kind == "subsystem":
        return RULE_SYSTEM
    return None


def check_include(root, path, quoted, include):
    """(rule broken, the path the include resolves to) for `include` in the file `path`
    (relative to `root`); the rule is None when the include is allowed."""
    mine = folder_of(path.as_posix())
    kind = kind_of(mine)
    if kind is None:
        return RULE_NEW_FOLDER, None
    resolved = resolve(root, path, quoted, include)
    if resolved:
        return check_project(mine, kind, resolved), resolved
    named = folder_of(include)
    if quoted and (named in CHIEF_HEADERS or named.startswith("platform/")):
        return check_project(mine, kind, include), None  # a project path not there yet
    return check_system(mine, kind, include), None


def source_files(root):
    for top in SCANNED:
        base = root / top
        if not base.is_dir():
            continue
        for file in sorted(base.rglob("*")):
            if file.suffix in (".h", ".hpp", ".c", ".cc", ".cpp") and file.is_file():
                yield file


def breaks(root):
    """(file, line number, include as written, resolved path or None, rule) of each forbidden
    include under `root`; the file is relative to `root`."""
    for file in source_files(root):
        relative = file.relative_to(root)
        lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) == '"'
            include = match.group(2)
            rule, resolved = check_include(root, relative, quoted, include)
            if rule:
                shown = f'"{include}"' if quoted else f"<{include}>"
                yield relative.as_posix(), number, shown, resolved, rule


def describe(found):
    file, number, shown, resolved, rule = found
    where = f" ({resolved})" if resolved and resolved != shown[1:-1] else ""
    return f"{file}:{number}: includes {shown}{where}: {rule}"


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    found = list(breaks(root))
    for item in found:
        print(describe(item))
    print(f"{len(found)} forbidden include(s) in {', '.join(SCANNED)} under {root}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
