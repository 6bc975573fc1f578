"""A page of the web application that posts a form and follows a link to a foreign host: the
host receives nothing, the system's handler gets the addresses, the window stays on its page.
A second host that the backend opens becomes the application's and loads. Without its
web-process module the program says so and still lets nothing out, not even to the IPv6
loopback address, which is not one of the application's."""
import http.server
import os
import shutil
import socket
import threading
import unittest

from harness import ShellTestCase, run, wait_for
from keyboard import press, take_keyboard
from xdg_open_recorder import recorded

# Generous: the first page of a program comes late on a machine that runs many tests at once.
PAGE_TIMEOUT = 90

FORM_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Formulaire</title>
<style>#lien {{ position: fixed; inset: 0; display: block; }}</style></head><body>
<form id="f" method="post" action="{foreign}/post-target"><input name="secret" value="s3cr3t">
</form>
<a id="lien" href="{foreign}/one-time-token?t=abc">Lien</a>
<script>addEventListener('load', function () {{ document.getElementById('f').submit(); }});
// A key asks the foreign host for /sentinel/<key>, again until it gets through: a refused
// navigation stops the page's loads, a request in flight included.
function sentinelle(nom) {{
  fetch('{foreign}/sentinel/' + nom, {{mode: 'no-cors'}}).catch(function () {{
    setTimeout(function () {{ sentinelle(nom); }}, 50); }});
}}
addEventListener('keydown', function (e) {{ sentinelle(e.key); }});
</script></body></html>"""

# The foreign host's own page, all one link that the system is to open.
# A page of the web application that goes to another address as soon as it has loaded.
GOING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Partir</title></head>
<body><script>addEventListener('load', function () {{ location.href = '{target}'; }});
</script></body></html>"""

FOREIGN_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ailleurs</title>
<style>#ecrire { position: fixed; inset: 0; display: block; }</style></head><body>
<a id="ecrire" href="mailto:ailleurs@example.com">Écrire</a></body></html>"""


class RecordingServer:
    """An HTTP server on `host` that records method, path and body of every request."""

    def __init__(self, host, page=None):
        self.requests = []
        lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.handle_any(b"")

            def do_POST(self):
                self.handle_any(self.rfile.read(int(self.headers.get("Content-Length") or 0)))

            def handle_any(self, body):
                with lock:
                    outer.requests.append((self.command, self.path, body.decode("utf-8", "replace")))
                data = (page(self.path) if page else FOREIGN_PAGE).encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Set-Cookie", "vu=1; Path=/")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        class Server(http.server.ThreadingHTTPServer):
            address_family = socket.AF_INET6 if ":" in host else socket.AF_INET

        self.server = Server((host, 0), Handler)
        shown = "[%s]" % host if ":" in host else host
        self.origin = "http://%s:%d" % (shown, self.server.server_address[1])
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class BlockedNavigation(ShellTestCase):
    def setUp(self):
        self.foreign = RecordingServer("127.0.0.2")
        self.addCleanup(self.foreign.stop)
        self.v6 = RecordingServer("::1")
        self.addCleanup(self.v6.stop)
        self.app = RecordingServer("127.0.0.1", lambda path: (
            GOING_PAGE.format(target=self.v6.origin + "/v6-target") if path == "/partir/"
            else FORM_PAGE.format(foreign=self.foreign.origin)))
        self.addCleanup(self.app.stop)

    def start(self, address, with_module=True):
        inst = self.instance(scenario={"script": [
            {"say": "PRET {base}"}, {"served": "/dashboard/"}, {"say": "OUVRIR " + address}]})
        if not with_module:
            shutil.rmtree(os.path.join(inst.res, "web-process"))
        log = inst.record_opened()
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        return inst, window, log

    def settle(self, window, key):
        """Whatever the program would still let out, it has let out once a request the page
        makes afterwards, on a key press, has reached the foreign host."""
        self.assertTrue(take_keyboard(window))
        press(key)
        self.assertTrue(wait_for(lambda: self.foreign_paths(sentinels=True)), self.foreign.requests)

    def foreign_paths(self, sentinels=False):
        return [r for r in self.foreign.requests if r[1].startswith("/sentinel/") == sentinels]

    def test_form_and_link_to_a_foreign_host_send_nothing(self):
        inst, window, log = self.start(self.app.origin + "/formulaire/")
        self.assertTrue(wait_for(lambda: inst.title(window) == "Formulaire", PAGE_TIMEOUT),
                        inst.stderr())
        post_target = self.foreign.origin + "/post-target"
        self.assertTrue(wait_for(lambda: post_target in recorded(log)), recorded(log))
        # A real click on the link, which covers the page.
        run("xdotool", "mousemove", "--window", window, "200", "200", "click", "1")
        link = self.foreign.origin + "/one-time-token?t=abc"
        self.assertTrue(wait_for(lambda: link in recorded(log)), recorded(log))
        self.settle(window, "s")

        self.assertEqual(self.foreign_paths(), [])
        self.assertEqual(recorded(log), [post_target, link])
        self.assertEqual(inst.title(window), "Formulaire")
        self.assertEqual([r[1] for r in self.app.requests], ["/formulaire/"])

    def test_a_host_the_backend_opens_loads(self):
        inst, window, log = self.start(self.foreign.origin + "/ailleurs/")
        self.assertTrue(wait_for(lambda: inst.title(window) == "Ailleurs", PAGE_TIMEOUT),
                        inst.stderr())
        # Had the address gone to the system as well, it would have gone before a link that the
        # page hands over later.
        run("xdotool", "mousemove", "--window", window, "200", "200", "click", "1")
        self.assertTrue(wait_for(lambda: recorded(log)), inst.stderr())
        self.assertEqual(self.foreign.requests, [("GET", "/ailleurs/", "")])
        self.assertEqual(recorded(log), ["mailto:ailleurs@example.com"])

    def test_without_its_module_the_program_lets_nothing_out(self):
        inst, window, log = self.start(self.app.origin + "/formulaire/", with_module=False)
        self.assertTrue(wait_for(lambda: inst.title(window) == "Formulaire", PAGE_TIMEOUT),
                        inst.stderr())
        self.assertTrue(wait_for(lambda: "refused " + self.foreign.origin + "/post-target"
                                 in inst.stderr()), inst.stderr())
        self.settle(window, "s")
        self.assertIn("navigation checks unavailable", inst.stderr())
        self.assertEqual(self.foreign_paths(), [])
        self.assertEqual(recorded(log), [])
        self.assertEqual(inst.title(window), "Formulaire")

    def test_without_its_module_the_ipv6_loopback_is_refused(self):
        inst, window, log = self.start(self.app.origin + "/partir/", with_module=False)
        target = self.v6.origin + "/v6-target"
        self.assertTrue(wait_for(lambda: "refused " + target in inst.stderr(), PAGE_TIMEOUT),
                        inst.stderr())
        self.assertEqual(self.v6.requests, [])
        self.assertEqual(inst.title(window), "Partir")
        self.assertEqual(recorded(log), [])


if __name__ == "__main__":
    unittest.main()
