# Local HTTP server for the layer's tests: prints its port, then serves a few fixed answers.
import http.server
import os
import sys
import threading

PAGES = {
    "/foreign": b"<!doctype html><title>foreign</title>foreign page",
    "/allowed/page": b"<!doctype html><title>allowed</title>allowed page",
    "/frame": b"<!doctype html><title>frame</title>frame content",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path in PAGES or path.startswith("/frame"):
            self.answer(200, "text/html", PAGES.get(path, PAGES["/frame"]))
        elif path == "/allowed/redirect":
            self.send_response(302)
            self.send_header("Location", "/foreign")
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
        else:
            self.answer(404, "text/plain", b"not found")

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
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
