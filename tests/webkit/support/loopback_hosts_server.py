# Local HTTP server for the layer's tests, on two loopback addresses: 127.0.0.1 (the
# application's own, "internal") and 127.0.0.2 (a "foreign" host), and an HTTP proxy on
# 127.0.0.1 that stands for every other host: a test that sets it on its web context sees what
# the engine would send to hosts that are not loopback, and nothing reaches the network (the
# proxy answers every such request itself, as the foreign host). Prints the three ports on one
# line, then serves a few fixed answers. Every request it receives is appended to the file named
# by its first argument as one JSON line: host (for the proxy, the host the request was meant
# for), method, path, body, the Sec-Fetch-Dest and Cookie headers.
import gzip
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

RECORD = sys.argv[1] if len(sys.argv) > 1 else None
record_lock = threading.Lock()

PAGES = {
    "/foreign": b"<!doctype html><title>foreign</title>foreign page",
    "/allowed/page": b"<!doctype html><title>allowed</title>allowed page",
    "/frame": b"<!doctype html><title>frame</title>frame content",
    # A page of the application that has a service worker of its own control it.
    "/allowed/sw-page": b"<!doctype html><title>sw</title><script>"
                        b"window.swReady = navigator.serviceWorker.register('/allowed/sw.js')"
                        b".then(() => navigator.serviceWorker.ready)"
                        b".then(() => navigator.serviceWorker.controller ? 'controlled' : "
                        b"new Promise(r => navigator.serviceWorker.oncontrollerchange ="
                        b" () => r('controlled')));</script>sw page",
}

# Answers a navigation to /allowed/sw-redirect?to=X with a redirect to X, without the server.
SERVICE_WORKER = b"""
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (url.pathname === '/allowed/sw-redirect')
    e.respondWith(Response.redirect(url.searchParams.get('to'), 302));
});
"""


def noise(size):
    """Bytes that do not compress, the same as tests/webkit/downloads_test.cpp computes."""
    out = bytearray(size)
    x = 12345
    for i in range(size):
        x = (x * 1103515245 + 12345) % 2**31
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


# name: (file name, body, gzip it, framing, hang up halfway)
DOWNLOADS = {
    "noise-gzip": ("releve.pdf", noise(20000), True, "length", False),
    "tiny-gzip": ("note.txt", b"abc", True, "length", False),
    "noise-gzip-chunked": ("releve.pdf", noise(20000), True, "chunked", False),
    "noise": ("releve.pdf", noise(20000), False, "length", False),
    "noise-short": ("releve.pdf", noise(20000), False, "length", True),
    "noise-chunked-short": ("releve.pdf", noise(20000), False, "chunked", True),
    "noise-gzip-short": ("releve.pdf", noise(20000), True, "length", True),
    "noise-gzip-chunked-short": ("releve.pdf", noise(20000), True, "chunked", True),
    # 254 bytes of UTF-8: a name the file system takes, but not with the engine's own suffix.
    "long-name": ("ف" * 125 + ".pdf", b"%PDF-1.4 long", False, "length", False),
    # 404 bytes: more than any file system takes.
    "longer-name": ("ف" * 200 + ".pdf", b"%PDF-1.4 longer", False, "length", False),
}


def chunked(payload):
    out = b""
    for i in range(0, len(payload), 1000):
        part = payload[i:i + 1000]
        out += b"%x\r\n" % len(part) + part + b"\r\n"
    return out + b"0\r\n\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.record(b"")
        self.route()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.record(body)
        self.route()

    def do_CONNECT(self):
        # A tunnel through the proxy (https): recorded, never opened.
        self.record(b"")
        self.answer(502, "text/plain", b"no tunnels")

    def proxied(self):
        """For a request to the proxy: the host and the path it was meant for."""
        if self.command == "CONNECT":
            return self.path.rpartition(":")[0], ""
        if not self.path.startswith(("http://", "https://")):
            return None
        parts = urllib.parse.urlsplit(self.path)
        return parts.hostname or "", (parts.path or "/") + ("?" + parts.query if parts.query else "")

    def record(self, body):
        if not RECORD:
            return
        host, path = self.proxied() or (self.server.server_address[0], self.path)
        line = json.dumps({
            "host": host, "method": self.command, "path": path,
            "body": body.decode("utf-8", "replace"),
            "dest": self.headers.get("Sec-Fetch-Dest") or "",
            "cookie": self.headers.get("Cookie") or ""})
        with record_lock, open(RECORD, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def route(self):
        proxied = self.proxied()
        path, _, query = (proxied[1] if proxied else self.path).partition("?")
        foreign = proxied is not None or self.server.server_address[0] == "127.0.0.2"
        if proxied is None and self.server is PROXY:
            self.answer(400, "text/plain", b"a proxy takes absolute addresses")
        elif path == "/allowed/written":
            # A page whose whole HTML is the query's "html" parameter, on any host.
            html = urllib.parse.parse_qs(query).get("html", [""])[0]
            self.answer(200, "text/html", html.encode())
        elif path == "/allowed/sw.js":
            self.answer(200, "application/javascript", SERVICE_WORKER)
        elif path in ("/allowed/redirect", "/allowed/redirect307"):
            # The target is the query's "to" parameter; 307 keeps the method and the body;
            # "delay" holds the answer back that many milliseconds.
            fields = urllib.parse.parse_qs(query)
            time.sleep(int(fields.get("delay", ["0"])[0]) / 1000)
            target = fields.get("to", ["/foreign"])[0]
            self.send_response(307 if path.endswith("307") else 302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/allowed/facture.pdf":
            self.answer(200, "application/pdf", b"%PDF-1.4 facture",
                        {"Content-Disposition": 'attachment; filename="facture.pdf"'})
        elif path == "/allowed/broken.bin":
            # Promises more than it sends, then hangs up: the download fails.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/download/") and path[10:] in DOWNLOADS:
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query,
                                          keep_blank_values=True)
            self.download(*DOWNLOADS[path[10:]], query)
        elif path == "/silent":
            # Takes the request and never answers, for as long as the server runs.
            threading.Event().wait()
        elif path.startswith("/shown/"):
            # Keeps how it was shown: loaded, or restored from the engine's page cache.
            self.answer(200, "text/html", b"<!doctype html><title>shown</title><script>"
                        b"window.shown = [];"
                        b"addEventListener('pageshow', (e) => window.shown.push(e.persisted));"
                        b"</script>" + path.encode())
        elif path.startswith("/frame"):
            self.answer(200, "text/html", PAGES["/frame"])
        elif path in PAGES or foreign or path.startswith("/allowed/"):
            # A page of the foreign host sets a cookie named after its path: a cookie stored
            # for a navigation tells that its answer came back.
            name = "c" + "".join(ch if ch.isalnum() else "_" for ch in path)
            body = PAGES.get(path, b"<!doctype html><title>page</title>" + path.encode())
            cookie = foreign and not path.startswith("/sentinel/")
            self.answer(200, "text/html", body,
                        {"Set-Cookie": name + "=1; Path=/"} if cookie else None)
        else:
            self.answer(404, "text/plain", b"not found")

    def download(self, name, body, encode, framing, cut, query):
        payload = gzip.compress(body, mtime=0) if encode else body
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        # "?close" announces the end of the connection, so the body may also end with it.
        if "close" in query:
            self.send_header("Connection", "close")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition",
                         "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
        if encode:
            self.send_header("Content-Encoding", "gzip")
        if framing == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            payload = chunked(payload)
        else:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        # Cut short: half the bytes (inside a chunk when chunked), then the connection closes.
        self.wfile.write(payload[:len(payload) // 2] if cut else payload)
        self.wfile.flush()
        self.close_connection = True

    def answer(self, status, content_type, body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def exit_with_parent():
    # The test holds our stdin open: end of input means it has gone, even if it crashed.
    sys.stdin.buffer.read()
    os._exit(0)


threading.Thread(target=exit_with_parent, daemon=True).start()
servers = [http.server.ThreadingHTTPServer((host, 0), Handler)
           for host in ("127.0.0.1", "127.0.0.2", "127.0.0.1")]
PROXY = servers[2]
for server in servers[1:]:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
servers[0].serve_forever()
