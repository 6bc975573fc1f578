"""A local update feed for the end-to-end tests.

The program asks https://telechargement.ombelune.fr/... for its updates. A run gets:
- a test CA and a certificate for that name (tests/fixtures/make_test_certificates.py), trusted
  through OMBELUNE_TEST_CA_FILE;
- a minisign key pair (minisign -G -W), whose public key replaces the release key through
  OMBELUNE_TEST_UPDATER_PUBKEY;
- the HTTPS feed server of tests/fixtures/update_feed_server.py, serving the manifest and the
  installer;
- an HTTP CONNECT proxy on 127.0.0.1, named in https_proxy, that tunnels every CONNECT to that
  server, so no request leaves the machine whatever host the program asks for.
The installer is a small shell script that writes what it was started with into a record file.
"""
import base64
import json
import os
import selectors
import shlex
import socket
import socketserver
import stat
import subprocess
import sys
import threading

from harness import SOURCE, wait_for
from make_test_certificates import make as make_certificates  # tests/fixtures, through harness

HOST = "telechargement.ombelune.fr"
FEED_PATH = "/telecharger/desktop-local/latest.json"
INSTALLER_PATH = "/telecharger/desktop-local/ombelune-desktop-setup.bin"
PLATFORM = "linux-x86_64"
UPDATER_AGENT = "Ombelune Desktop/"


def _check(*args, cwd=None):
    done = subprocess.run(list(args), cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), done.stderr))
    return done.stdout


# --- minisign -------------------------------------------------------------------------------
class SigningKey:
    """A minisign key pair without password, made for one run."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.public = os.path.join(folder, "test.pub")
        self.secret = os.path.join(folder, "test.key")
        _check("minisign", "-G", "-W", "-f", "-p", self.public, "-s", self.secret)

    def public_base64(self):
        """What OMBELUNE_TEST_UPDATER_PUBKEY takes: the whole public-key file, in Base64."""
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")

    def sign(self, path):
        """The manifest's "signature": the whole .minisig file of `path`, in Base64."""
        signature = path + ".minisig"
        _check("minisign", "-S", "-s", self.secret, "-m", path, "-x", signature,
               "-t", "Ombelune end-to-end test")
        with open(signature, "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")


# --- the installer --------------------------------------------------------------------------
INSTALLER = """#!/bin/sh
# Records how it was started; the test reads the record once it is complete.
record=%(record)s
stdin_log=%(stdin_log)s
launches=%(launches)s
pid=$(sed -n '1s/.*"pid": \\([0-9]*\\).*/\\1/p' "$launches" 2>/dev/null)
backend=gone
if [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] && ! grep -q ') Z ' "/proc/$pid/stat"; then
  backend=running
fi
{
  printf 'exe=%%s\\n' "$0"
  printf 'maj_exe=%%s\\n' "${OMBELUNE_MAJ_EXE-<unset>}"
  for a in "$@"; do printf 'arg=%%s\\n' "$a"; done
  if grep -qx ARRET "$stdin_log" 2>/dev/null; then echo arret=seen; else echo arret=missing; fi
  echo "backend=$backend"
} > "$record.part"
mv "$record.part" "$record"
exit 0
"""


def write_installer(path, inst, padding=0):
    """An executable installer at `path` that writes to inst.record/installer.txt: its own path,
    $OMBELUNE_MAJ_EXE, its arguments, whether the backend had received ARRET and whether the
    first backend was still running. `padding` bytes of comment make the download last."""
    record = os.path.join(inst.record, "installer.txt")
    text = INSTALLER % {
        "record": shlex.quote(record),
        "stdin_log": shlex.quote(os.path.join(inst.record, "stdin.log")),
        "launches": shlex.quote(os.path.join(inst.record, "launch.log")),
    }
    line = "#" + "x" * 1023 + "\n"
    text += line * (padding // len(line))
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)
    return record


def drop_interpreter_line(path):
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.split("\n", 1)[1])


def read_installer_record(record):
    """The record as {"exe", "maj_exe", "args": [...], "arret", "backend"}, or None."""
    try:
        with open(record, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    found = {"args": []}
    for line in lines:
        name, _, value = line.partition("=")
        if name == "arg":
            found["args"].append(value)
        else:
            found[name] = value
    return found


# --- the HTTPS feed server ------------------------------------------------------------------
class FeedServer:
    """tests/fixtures/update_feed_server.py with the given routes; ends when close() closes its
    input."""

    def __init__(self, folder, cert, key, routes):
        self.routes_file = os.path.join(folder, "routes.json")
        self.set_routes(routes)
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tests", "fixtures", "update_feed_server.py"),
             "--cert", cert, "--key", key, "--routes", self.routes_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            self.close()
            raise RuntimeError("feed server did not start: " + self.proc.stderr.read())
        self.port = int(first[1])

    def set_routes(self, routes):
        """Routes for the requests to come (the server reads them for each request)."""
        with open(self.routes_file + ".part", "w", encoding="utf-8") as f:
            json.dump(routes, f)
        os.replace(self.routes_file + ".part", self.routes_file)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()


# --- the CONNECT proxy ----------------------------------------------------------------------
class _Tunnel(socketserver.BaseRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(4096)
            if not data or len(head) > 65536:
                return
            head += data
        request, rest = head.split(b"\r\n\r\n", 1)
        lines = request.decode("latin-1").split("\r\n")
        words = lines[0].split()
        agent = ""
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "user-agent":
                agent = value.strip()
        if len(words) != 3 or words[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")
            proxy.note("REFUSED", " ".join(words[:2]), agent)
            return
        target = words[1]
        proxy.note("CONNECT", target, agent)
        try:
            upstream = socket.create_connection(("127.0.0.1", proxy.target_port), timeout=60)
        except OSError:
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            upstream.settimeout(None)
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            self.pipe(self.request, upstream)
        proxy.note("CLOSED", target, agent)

    @staticmethod
    def pipe(a, b):
        other = {a: b, b: a}
        with selectors.DefaultSelector() as sel:
            sel.register(a, selectors.EVENT_READ)
            sel.register(b, selectors.EVENT_READ)
            while True:
                for key, _ in sel.select(timeout=60):
                    try:
                        data = key.fileobj.recv(65536)
                    except OSError:
                        return
                    if not data:
                        return
                    try:
                        other[key.fileobj].sendall(data)
                    except OSError:
                        return


class _ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ConnectProxy:
    """Tunnels every CONNECT, whatever its target, to 127.0.0.1:`target_port`."""

    def __init__(self, target_port):
        self.target_port = target_port
        self._events = []
        self._lock = threading.Lock()
        self.server = _ProxyServer(("127.0.0.1", 0), _Tunnel)
        self.server.proxy = self
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def note(self, kind, target, agent):
        with self._lock:
            self._events.append((kind, target, agent))

    def events(self):
        with self._lock:
            return list(self._events)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)


# --- one feed for one run -------------------------------------------------------------------
def manifest(version, signature, url="https://%s%s" % (HOST, INSTALLER_PATH)):
    return json.dumps({"version": version, "notes": "Test", "pub_date": "2025-01-01T00:00:00Z",
                       "platforms": {PLATFORM: {"url": url, "signature": signature}}})


class LocalFeed:
    """Feed, installer, keys, server and proxy for one Instance; `env` goes into the Instance's
    environment before it starts. signature: "good", or "other-data" (a signature by the right
    key over other bytes). With hold_download, the server sends the installer's first piece and
    the rest only after release_download(). Without `interpreter`, the installer lacks its
    interpreter line: the system cannot start it."""

    CHUNK = 8192

    def __init__(self, testcase, inst, version="1.4.17", signature="good", hold_download=False,
                 interpreter=True):
        folder = os.path.join(inst.root, "feed")
        os.makedirs(folder)
        ca, cert, key = make_certificates(os.path.join(folder, "pki"), HOST)
        self.key = SigningKey(os.path.join(folder, "minisign"))
        installer = os.path.join(folder, "setup.bin")
        # Some pieces after the held one, so that the progress moves on once released.
        padding = 8 * self.CHUNK if hold_download else 0
        self.record = write_installer(installer, inst, padding)
        if not interpreter:
            drop_interpreter_line(installer)
        if signature == "good":
            self.signature = self.key.sign(installer)
        else:
            other = os.path.join(folder, "other.bin")
            with open(installer, "rb") as src, open(other, "wb") as dst:
                dst.write(src.read() + b"# altered\n")
            self.signature = self.key.sign(other)
        self.release_file = os.path.join(folder, "release-download")
        self.installer_route = {"body_file": installer, "chunk": self.CHUNK}
        if hold_download:
            self.installer_route.update(hold_after=self.CHUNK, hold_until=self.release_file)
        self.server = FeedServer(folder, cert, key, self.routes(version))
        testcase.addCleanup(self.server.close)
        self.proxy = ConnectProxy(self.server.port)
        testcase.addCleanup(self.proxy.close)
        tmp = os.path.join(inst.root, "tmp")
        os.makedirs(tmp, exist_ok=True)
        proxy = "http://127.0.0.1:%d" % self.proxy.port
        self.env = {
            "https_proxy": proxy, "HTTPS_PROXY": proxy, "no_proxy": "", "NO_PROXY": "",
            "OMBELUNE_TEST_CA_FILE": ca,
            "OMBELUNE_TEST_UPDATER_PUBKEY": self.key.public_base64(),
            "TMPDIR": tmp,  # the downloaded installer's folder goes away with the run
        }
        inst.env.update(self.env)

    def routes(self, version):
        return {FEED_PATH: {"body": manifest(version, self.signature),
                            "headers": {"Content-Type": "application/json"}},
                INSTALLER_PATH: self.installer_route}

    def offer(self, version):
        """The version that the feed offers from the next check on."""
        self.server.set_routes(self.routes(version))

    def release_download(self):
        open(self.release_file, "w").close()

    def tunnels(self, kind="CONNECT"):
        """The updater's tunnels (by its user agent; the startup page asks the same host for its
        background picture) of that kind, as their targets."""
        return [target for k, target, agent in self.proxy.events()
                if k == kind and agent.startswith(UPDATER_AGENT)]

    def installer_record(self):
        return read_installer_record(self.record)

    def wait_installer_record(self):
        return wait_for(self.installer_record)
