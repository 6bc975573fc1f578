"""The startup page's endless motion follows the renderer that the program chose at start: its
style sheet, as the program itself serves it, holds the motion sampled on the CPU renderer (where
every change of a value costs a repaint of the page) and the sheet's own continuous motion on the
GPU renderer."""
import http.server
import json
import threading
import unittest
import urllib.parse

from harness import ShellTestCase, wait_for

# A page on the test's own server that takes the program's style sheet and reports what it gives
# the animated parts: the shorthand, and each running animation with its keyframes' count and
# first easing (a sampled curve holds each sample: many keyframes, steps(1)).
PAGE = """<!doctype html><title>Mouvement</title>
<link rel="stylesheet" href="ombelune://localhost/demarrage.css">
<span class="anneau"></span><span class="eclat"></span><p class="capacite visible">x</p>
<script>
addEventListener('load', function () {
  function motion(selector) {
    var e = document.querySelector(selector), s = getComputedStyle(e);
    return { animation: s.animation, transition: s.transition,
             running: e.getAnimations().map(function (a) {
               var k = a.effect.getKeyframes();
               return (a.animationName || a.transitionProperty) + ' ' + k.length + ' ' +
                 k[0].easing; }) };
  }
  var seen = {};
  ['.anneau', '.eclat', '.capacite'].forEach(function (s) { seen[s] = motion(s); });
  fetch('/vu?' + encodeURIComponent(JSON.stringify(seen)));
});
</script>"""

CONTINUOUS = {
    ".anneau": {"animation": "2.8s ease-out 1s infinite anneau", "running": ["anneau 2 ease-out"]},
    ".eclat": {"animation": "1.6s ease-in-out infinite eclat", "running": ["eclat 2 ease-in-out"]},
    ".capacite": {"transition": "opacity 0.45s, transform 0.45s"},
}
SAMPLED = {
    ".anneau": {"animation": "2.8s linear 1s infinite anneau", "running": ["anneau 29 steps(1)"]},
    ".eclat": {"animation": "1.6s linear infinite eclat", "running": ["eclat 33 steps(1)"]},
    ".capacite": {"transition": "none"},
}


class ReportServer:
    """Serves PAGE on 127.0.0.1 and keeps the page's report."""

    def __init__(self):
        self.report = None
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path, _, query = self.path.partition("?")
                if path == "/vu":
                    outer.report = json.loads(urllib.parse.unquote(query))
                data = PAGE.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class PageMotion(ShellTestCase):
    def test_style_sheet_follows_the_renderer(self):
        for renderer, expected in (("cpu", SAMPLED), ("gpu", CONTINUOUS)):
            with self.subTest(renderer):
                server = ReportServer()
                self.addCleanup(server.stop)
                inst = self.instance(
                    scenario={"script": [{"say": "PRET {base}"}, {"served": "/dashboard/"},
                                         {"say": "OUVRIR " + server.origin + "/mouvement/"},
                                         {"hold": "jamais"}]},
                    env={"OMBELUNE_RENDERER": renderer})
                inst.start()
                self.assertTrue(wait_for(lambda: server.report is not None), inst.stderr())
                for selector, fields in expected.items():
                    for field, value in fields.items():
                        self.assertEqual(server.report[selector][field], value,
                                         "%s %s" % (selector, field))
            self.doCleanups()


if __name__ == "__main__":
    unittest.main()
