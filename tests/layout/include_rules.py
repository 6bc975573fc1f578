#!/usr/bin/env python3
"""Checks every #include of the product code against the layering rule of platform/README.md.

Usage: include_rules.py [source root]   (default: the repository holding this file)
Prints one line per forbidden include (file:line: what, which rule) and exits 1 when there is one.
"""
import re
import sys
from pathlib import Path

SCANNED = ("platform", "backend", "shell", "updates", "config")

# Where a file sits, by the longest matching folder prefix; "interface" is a file directly in
# platform/.
LIBRARIES = ("platform/base", "platform/text", "platform/url", "platform/minisign", "platform/os")
SUBSYSTEMS = ("backend", "shell", "updates", "config")
# The one header through which another subsystem may reach each subsystem.
CHIEF_HEADERS = {
    "backend": "backend/backend_control.h",
    "shell": "shell/shell.h",
    "updates": "updates/updates.h",
    "config": "config/app_context.h",
}

# Project folders (by include prefix) that a file of each kind may include. Its own folder is
# always allowed; a subsystem's includes of other subsystems are checked against CHIEF_HEADERS.
ALLOWED = {
    "library": {"platform/base"},
    "platform/windows_data": {"platform/base", "platform/os"},
    "interface": {"platform/interface"} | set(LIBRARIES),
    "platform/impl": {"platform/interface"} | set(LIBRARIES),
    "platform/updater": {"platform/interface"} | set(LIBRARIES),
    "platform/gtk": {"platform/interface", "platform/impl", "platform/gtk"} | set(LIBRARIES),
    "subsystem": {"platform/interface"} | set(LIBRARIES),
}

RULE_LIBRARY = "libraries use only the standard library, system libraries and base"
RULE_WINDOWS = "the Windows-only data uses only base and os"
RULE_INTERFACE = "the interface never includes impl/, updater/ or gtk/"
RULE_PLATFORM = "nothing in platform/ includes a subsystem"
RULE_TOOLKIT = "only gtk/ may include toolkit, WebKit, GLib or X11 headers"
RULE_SUBSYSTEM = ("subsystems use the interface and the libraries, and reach another subsystem "
                  "only through its chief header")
RULE_SYSTEM = "subsystems reach the operating system only through platform/"
RULE_IMPL = "the implementations behind the interface use the interface and the libraries"
RULE_GTK = "gtk/ uses the interface, impl/ and the libraries"

# System headers that only platform/gtk/ may include.
TOOLKIT = re.compile(r"^(gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|webkit|webkit2/|jsc/|"
                     r"X11/|cairo|pango|libsoup/|wayland-)")
# POSIX and other operating-system headers that only platform/ may include.
POSIX = re.compile(r"^(unistd|fcntl|signal|spawn|pthread|dirent|dlfcn|poll|termios|pwd|grp|"
                   r"syslog|netdb|semaphore|sched|libgen|glob|wordexp|strings|aio|mqueue)\.h$|"
                   r"^(sys|arpa|netinet|net)/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def kind_of(path):
    """The kind of a file by where it sits, relative to the source root."""
    parts = path.parts
    if parts[0] == "platform":
        if len(parts) == 2:
            return "interface"
        folder = "platform/" + parts[1]
        return "library" if folder in LIBRARIES else folder
    return "subsystem"


def folder_of(include):
    """The project folder a quoted include names ("platform/interface" for the top of platform/)."""
    parts = include.split("/")
    if parts[0] == "platform":
        return "platform/interface" if len(parts) == 2 else "platform/" + parts[1]
    return parts[0]


def own_folder(path):
    parts = path.parts
    if parts[0] == "platform":
        return "platform/interface" if len(parts) == 2 else "platform/" + parts[1]
    return parts[0]


def check_include(path, quoted, include):
    """The rule that `include` in `path` breaks, or None."""
    kind = kind_of(path)
    mine = own_folder(path)
    if not quoted:
        if TOOLKIT.match(include) and kind != "platform/gtk":
            return RULE_TOOLKIT
        if POSIX.match(include) and kind == "subsystem":
            return RULE_SYSTEM
        return None
    target = folder_of(include)
    if target == mine:
        return None
    if target not in CHIEF_HEADERS and not target.startswith("platform/"):
        return None  # generated or build-time headers outside the scanned tree
    if path.parts[0] == "platform" and target in CHIEF_HEADERS:
        return RULE_PLATFORM
    if kind == "subsystem" and target in CHIEF_HEADERS:
        return None if include == CHIEF_HEADERS[target] else RULE_SUBSYSTEM
    if target in ALLOWED[kind]:
        return None
    return {
        "library": RULE_LIBRARY,
        "platform/windows_data": RULE_WINDOWS,
        "interface": RULE_INTERFACE,
        "platform/impl": RULE_IMPL,
        "platform/updater": RULE_IMPL,
        "platform/gtk": RULE_GTK,
        "subsystem": RULE_SUBSYSTEM,
    }[kind]


def source_files(root):
    for top in SCANNED:
        base = root / top
        if not base.is_dir():
            continue
        for file in sorted(base.rglob("*")):
            if file.suffix in (".h", ".hpp", ".c", ".cc", ".cpp") and file.is_file():
                yield file


def breaks(root):
    for file in source_files(root):
        relative = file.relative_to(root)
        lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) == '"'
            include = match.group(2)
            rule = check_include(relative, quoted, include)
            if rule:
                shown = f'"{include}"' if quoted else f"<{include}>"
                yield f"{relative}:{number}: includes {shown}: {rule}"


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    found = list(breaks(root))
    for line in found:
        print(line)
    print(f"{len(found)} forbidden include(s) in {', '.join(SCANNED)} under {root}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
