#!/usr/bin/env python3
"""The include checker against deliberate violations, one per rule, each in a small tree of its
own, and against a tree of allowed includes."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import include_rules as rules  # noqa: E402

# The project headers that the includes below name; a relative include is only resolved when
# the file it names is there.
SKELETON = (
    "platform/app.h", "platform/window_state.h", "platform/base/result.h",
    "platform/text/utf8.h", "platform/url/url.h", "platform/url/url_internal.h",
    "platform/os/process.h", "platform/minisign/minisign.h", "platform/updater/updater_internal.h",
    "platform/gtk/web_window.h", "platform/gtk/portable/work_queue.h",
    "platform/gtk/web_process/ui_channel.h", "platform/gtk/web_process/wire.h",
    "platform/windows_data/icon_pixels.h", "shell/shell.h", "shell/pages.h",
    "backend/backend_control.h", "backend/line_reader.h", "config/app_context.h",
    "updates/updates.h", "tests/unit/fake_app.h",
)

# (file, include line, rule it breaks). The first three are the holes the checker once had.
VIOLATIONS = (
    ("platform/url/url_host.cpp", '#include "../../shell/shell.h"', rules.RULE_PLATFORM),
    ("backend/output_reader.cpp", "#include <curl/curl.h>", rules.RULE_CURL),
    ("platform/gtk/web_process/navigation_module.cpp", '#include "platform/gtk/web_window.h"',
     rules.RULE_WEB_PROCESS),
    ("backend/output_reader.cpp", "#include <sodium.h>", rules.RULE_SODIUM),
    ("platform/updater/updater.cpp", "#include <sodium/crypto_sign.h>", rules.RULE_SODIUM),
    ("platform/minisign/minisign.cpp", "#include <curl/curl.h>", rules.RULE_CURL),
    ("shell/run.cpp", "#include <brotli/decode.h>", rules.RULE_BROTLI),
    ("platform/gtk/gtk_app.cpp", "#include <unicode/uchar.h>", rules.RULE_ICU),
    ("platform/text/json.cpp", "#include <nlohmann/json.hpp>", rules.RULE_JSON),
    ("platform/text/utf8.cpp", '#include "platform/os/process.h"', rules.RULE_LIBRARY),
    ("platform/url/url.cpp", '#include "../minisign/minisign.h"', rules.RULE_LIBRARY),
    ("platform/windows_data/icon_pixels.cpp", '#include "platform/text/utf8.h"',
     rules.RULE_WINDOWS),
    ("platform/assets.h", '#include "platform/gtk/web_window.h"', rules.RULE_INTERFACE),
    ("platform/app.h", '#include "updater/updater_internal.h"', rules.RULE_INTERFACE),
    ("platform/impl/icon.cpp", '#include "platform/gtk/web_window.h"', rules.RULE_IMPL),
    ("platform/updater/updater.cpp", '#include "platform/gtk/portable/work_queue.h"',
     rules.RULE_IMPL),
    ("platform/gtk/portable/window_fit.cpp", '#include "../web_window.h"', rules.RULE_PORTABLE),
    ("platform/gtk/portable/window_fit.cpp", "#include <glib.h>", rules.RULE_TOOLKIT),
    ("platform/gtk/web_window.cpp", '#include "platform/windows_data/icon_pixels.h"',
     rules.RULE_GTK),
    ("platform/gtk/navigation.cpp", '#include "web_process/ui_channel.h"', rules.RULE_GTK),
    ("platform/gtk/web_process/ui_channel.cpp", '#include "../../os/process.h"',
     rules.RULE_WEB_PROCESS),
    ("platform/gtk/web_process/ui_channel.cpp", "#include <gtk/gtk.h>", rules.RULE_WEB_PROCESS),
    ("platform/gtk/web_process/ui_channel.cpp", "#include <webkit2/webkit2.h>",
     rules.RULE_WEB_PROCESS),
    ("platform/gtk/web_process/ui_channel.cpp", "#include <nlohmann/json.hpp>", rules.RULE_JSON),
    ("platform/gtk/web_process/ui_channel.cpp", '#include "../../../shell/shell.h"',
     rules.RULE_PLATFORM),
    ("platform/os/process_posix.cpp", "#include <backend/backend_control.h>",
     rules.RULE_PLATFORM),
    ("shell/run.cpp", "#include <gtk/gtk.h>", rules.RULE_TOOLKIT),
    ("shell/run.cpp", '#include "glib.h"', rules.RULE_TOOLKIT),
    ("updates/flow.cpp", "#include <unistd.h>", rules.RULE_SYSTEM),
    ("updates/flow.cpp", '#include "backend/line_reader.h"', rules.RULE_SUBSYSTEM),
    ("updates/flow.cpp", '#include "../backend/line_reader.h"', rules.RULE_SUBSYSTEM),
    ("shell/run.cpp", '#include "platform/gtk/web_window.h"', rules.RULE_SUBSYSTEM),
    ("shell/run.cpp", '#include "../tests/unit/fake_app.h"', rules.RULE_PRODUCT),
    ("platform/cocoa/window.cpp", "#include <string>", rules.RULE_NEW_FOLDER),
)

# Allowed includes, relative ones among them, that the checker must pass.
CLEAN = {
    "platform/url/url_host.cpp": ('#include "url_internal.h"', '#include "./url_internal.h"',
                                  '#include "../base/result.h"', "#include <unicode/uidna.h>"),
    "platform/text/utf8.cpp": ('#include "platform/text/utf8.h"', "#include <unicode/utf8.h>"),
    "platform/minisign/minisign.cpp": ("#include <sodium.h>", '#include "../base/result.h"'),
    "platform/updater/updater_http.cpp": ("#include <curl/curl.h>", "#include <nlohmann/json.hpp>",
                                          '#include "platform/minisign/minisign.h"',
                                          '#include "updater_internal.h"', "#include <unistd.h>"),
    "platform/impl/window_state.cpp": ('#include "platform/window_state.h"',
                                       '#include "../os/process.h"', "#include <sys/stat.h>"),
    "platform/gtk/web_window.cpp": ('#include "web_window.h"', '#include "portable/work_queue.h"',
                                    '#include "platform/gtk/web_process/wire.h"',
                                    "#include <gtk/gtk.h>", "#include <webkit2/webkit2.h>",
                                    "#include <gdk/gdkx.h>", '#include "../app.h"'),
    "platform/gtk/portable/window_fit.cpp": ('#include "work_queue.h"',
                                             '#include "../../window_state.h"',
                                             "#include <algorithm>"),
    "platform/gtk/web_process/navigation_module.cpp": (
        "#include <webkit2/webkit-web-extension.h>", "#include <glib-unix.h>",
        "#include <jsc/jsc.h>", "#include <libsoup/soup.h>", '#include "ui_channel.h"',
        '#include "platform/gtk/web_process/wire.h"', '#include "../../url/url.h"',
        '#include "platform/base/result.h"', "#include <sys/socket.h>"),
    "shell/run.cpp": ('#include "shell.h"', '#include "pages.h"', '#include "../config/app_context.h"',
                      '#include "backend/backend_control.h"', '#include "platform/app.h"',
                      '#include "generated/asset_table.h"', "#include <nlohmann/json.hpp>",
                      "#include <unicode/utf8.h>"),
    "config/asset_table.cpp": ("#include <brotli/decode.h>", '#include "config/app_context.h"'),
}

PREAMBLE = ("// a file of the fixture", "#define FIXTURE 1", "")


def make_tree(root, files):
    for name in SKELETON:
        write(root / name, "#pragma once\n")
    for name, lines in files.items():
        write(root / name, "\n".join(lines) + "\n")


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


class IncludeRules(unittest.TestCase):
    def test_each_violation_is_reported_with_its_line_and_rule(self):
        line_number = len(PREAMBLE) + 1
        for file, line, rule in VIOLATIONS:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as tmp:
                root = Path(tmp)
                make_tree(root, {file: PREAMBLE + (line,)})
                found = [(f, n, r) for f, n, _, _, r in rules.breaks(root)]
                self.assertEqual(found, [(file, line_number, rule)])

    def test_allowed_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            make_tree(root, {file: PREAMBLE + lines for file, lines in CLEAN.items()})
            self.assertEqual([rules.describe(found) for found in rules.breaks(root)], [])

    def test_program_prints_each_break_and_fails(self):
        file, line, rule = VIOLATIONS[0]
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            make_tree(root, dict(CLEAN) | {file: PREAMBLE + (line,)})
            run = subprocess.run([sys.executable, str(HERE / "include_rules.py"), tmp],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout.splitlines()[0],
                         f'{file}:4: includes "../../shell/shell.h" (shell/shell.h): {rule}')

    def test_program_passes_a_clean_tree(self):
        with tempfile.TemporaryDirectory() as tmp:
            make_tree(Path(tmp), CLEAN)
            run = subprocess.run([sys.executable, str(HERE / "include_rules.py"), tmp],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertTrue(run.stdout.startswith("0 forbidden include(s)"), run.stdout)


if __name__ == "__main__":
    unittest.main()
