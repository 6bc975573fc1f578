"""Reads a page of the real program through the engine's own remote inspector, served on a
loopback port (WEBKIT_INSPECTOR_HTTP_SERVER): for what the program writes into a page that
reaches no server of the test, such as its embedded startup page."""
import base64
import json
import os
import re
import socket
import struct
import urllib.request

HOST = "127.0.0.1"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


class Inspector:
    """The inspector of one program run: give env() to the run, then evaluate() in its pages."""

    def __init__(self):
        self.port = free_port()

    def env(self):
        return {"WEBKIT_INSPECTOR_HTTP_SERVER": "%s:%d" % (HOST, self.port)}

    def pages(self, timeout):
        """Socket paths of the inspectable pages, as the server's target list gives them; none
        while the server is not up yet."""
        try:
            with urllib.request.urlopen("http://%s:%d/" % (HOST, self.port),
                                        timeout=timeout) as answer:
                listing = answer.read().decode("utf-8", "replace")
        except OSError:
            return []
        return ["/socket/%s/%s/%s" % found
                for found in re.findall(r"/socket/(\d+)/(\d+)/(WebPage)", listing)]

    def evaluate(self, expression, timeout):
        """The value of `expression` in each inspectable page (JSON values), or [] while there
        is none."""
        values = []
        for path in self.pages(timeout):
            try:
                with _WebSocket(HOST, self.port, path, timeout) as ws:
                    values.append(_evaluate_in_page(ws, expression))
            except (OSError, ValueError):
                continue  # a page that went meanwhile
        return values


def _evaluate_in_page(ws, expression):
    # A page's messages go through its target, announced on connection.
    target = None
    while target is None:
        message = json.loads(ws.receive())
        if message.get("method") == "Target.targetCreated":
            target = message["params"]["targetInfo"]["targetId"]
    inner = {"id": 1, "method": "Runtime.evaluate",
             "params": {"expression": expression, "returnByValue": True}}
    ws.send(json.dumps({"id": 1, "method": "Target.sendMessageToTarget",
                        "params": {"targetId": target, "message": json.dumps(inner)}}))
    while True:
        message = json.loads(ws.receive())
        if message.get("method") != "Target.dispatchMessageFromTarget":
            continue
        answer = json.loads(message["params"]["message"])
        if answer.get("id") == 1:
            if "error" in answer or answer["result"].get("wasThrown"):
                raise ValueError(answer)
            return answer["result"]["result"].get("value")


class _WebSocket:
    """Just enough of a WebSocket client (RFC 6455) for the inspector: text messages."""

    def __init__(self, host, port, path, timeout):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self._read(1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ValueError(head.decode("latin-1"))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, text, opcode=1):
        payload = text.encode("utf-8") if isinstance(text, str) else text
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 1 << 16:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def receive(self):
        """The next whole text message; pings are answered on the way."""
        parts = []
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else None
            payload = self._read(n)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 8:
                raise ConnectionError("the inspector closed the connection")
            if opcode == 9:
                self.send(payload, opcode=10)
                continue
            if opcode in (0, 1, 2):
                parts.append(payload)
                if first & 0x80:
                    return b"".join(parts).decode("utf-8")
