#!/usr/bin/env python3
"""The device emulator: an HTTP(S) device on 127.0.0.1 that answers as a script says and records
every request it gets.

    emulator.py --record DIR [--script FILE | --script -] [--tls CERT KEY] [--never-accept]

It binds 127.0.0.1 on a free port and prints that port as its first line of standard output.
Each request is recorded as DIR/<n>.head (the request line and headers, byte for byte), DIR/<n>.body
(the body as received; a chunked body is decoded) and then DIR/<n>.done.

The script is a JSON object:
    {"responses": [reply, ...],          replies in turn to successive requests; the last repeats
     "routes": {"/path": [reply, ...]}}  the same per request path (without the query); checked first
A reply:
    status (200), reason, version ("HTTP/1.1"), headers ([[name, value], ...]),
    body (text, sent as UTF-8) or body_hex or body_size (that many pattern bytes, byte i = i % 251),
    content_length (a number to announce instead of the body's length, or null for none),
    delay_ms (before the reply), chunk_size and chunk_delay_ms (a slow reply),
    cut_after (close after this many body bytes), close_without_reply (close at once, nothing sent),
    read_delay_ms (a pause before each read of the request body, with a small receive buffer, so
    that the client's upload is paced),
    basic ({"user": u, "password": p}: a 401 Basic challenge until the request carries them),
    read_body (false: answer without reading the request body).
Requests are answered on a connection until the client or a reply closes it.

With --udp it is instead the discovery responder: it binds UDP 127.255.255.255 (where the layer
sends broadcasts to 255.255.255.255) at --udp-port (0: a free port), prints the port, records each
datagram as DIR/udp-<n>.bin and then DIR/udp-<n>.done, and answers each GETSERVERS request with the
script's "discovery" datagrams, in order, sent to the request's PARAM/IP4ADRS and PARAM/PORT (to its
sender when the request names neither). A datagram: text (sent as UTF-8) or hex or size (that many
pattern bytes), delay_ms (before it), repeat (times sent, 1).
"""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ET

MAX_HEAD = 1 << 20


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0
        os.makedirs(folder, exist_ok=True)

    def record(self, head, body):
        with self.lock:
            n = self.count
            self.count += 1
        base = os.path.join(self.folder, str(n))
        with open(base + ".head", "wb") as f:
            f.write(head)
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".done", "wb"):
            pass
        return n


class Script:
    def __init__(self, data):
        self.responses = data.get("responses") or [{}]
        self.routes = data.get("routes") or {}
        self.lock = threading.Lock()
        self.used = {}

    def next_reply(self, path):
        key, replies = ("*", self.responses)
        if path in self.routes:
            key, replies = (path, self.routes[path])
        with self.lock:
            i = self.used.get(key, 0)
            self.used[key] = i + 1
        return replies[min(i, len(replies) - 1)]


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    reps, rest = divmod(n, 251)
    return block * reps + block[:rest]


def reply_body(reply):
    if "body_hex" in reply:
        return bytes.fromhex(reply["body_hex"])
    if "body_size" in reply:
        return pattern(int(reply["body_size"]))
    return reply.get("body", "").encode("utf-8")


class Connection:
    def __init__(self, sock, script, recorder):
        self.sock = sock
        self.script = script
        self.recorder = recorder
        self.buf = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("closed")
        self.buf += data

    def read_head(self):
        while b"\r\n\r\n" not in self.buf:
            if len(self.buf) > MAX_HEAD:
                raise ConnectionError("head too long")
            self.fill()
        end = self.buf.index(b"\r\n\r\n") + 4
        head, self.buf = self.buf[:end], self.buf[end:]
        return head

    def read_exact(self, n, delay_ms=0):
        while len(self.buf) < n:
            if delay_ms:
                time.sleep(delay_ms / 1000.0)
            self.fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def read_line(self):
        while b"\r\n" not in self.buf:
            self.fill()
        end = self.buf.index(b"\r\n") + 2
        line, self.buf = self.buf[:end], self.buf[end:]
        return line

    def read_chunked(self):
        body = b""
        while True:
            size = int(self.read_line().split(b";")[0].strip(), 16)
            if size == 0:
                while self.read_line() != b"\r\n":
                    pass
                return body
            body += self.read_exact(size)
            self.read_exact(2)

    def serve(self):
        while True:
            head = self.read_head()
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            target = parts[1] if len(parts) > 1 else ""
            headers = []
            for line in lines[1:]:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers.append((name.strip().lower(), value.strip()))
            get = lambda name: next((v for n, v in headers if n == name), None)
            path = target.split("?", 1)[0]
            if "://" in path:  # a proxy request carries the whole URL
                path = "/" + path.split("://", 1)[1].partition("/")[2]
            reply = self.script.next_reply(path)
            body = b""
            if reply.get("read_body", True):
                if (get("transfer-encoding") or "").lower() == "chunked":
                    body = self.read_chunked()
                elif get("content-length") is not None:
                    delay = reply.get("read_delay_ms", 0)
                    if delay:
                        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
                    body = self.read_exact(int(get("content-length")), delay)
            self.recorder.record(head, body)
            if not self.answer(reply, get("authorization")):
                return
            if (get("connection") or "").lower() == "close" or parts[-1] == "HTTP/1.0":
                return

    def answer(self, reply, authorization):
        """Sends the reply; False when the connection is to be closed."""
        time.sleep(reply.get("delay_ms", 0) / 1000.0)
        if reply.get("close_without_reply"):
            return False
        basic = reply.get("basic")
        if basic:
            want = "Basic " + base64.b64encode(
                (basic["user"] + ":" + basic["password"]).encode("utf-8")).decode("ascii")
            if authorization != want:
                text = b"authorization required"
                self.sock.sendall(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"device\"\r\n"
                                  b"Content-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s" % (len(text), text))
                return True
        body = reply_body(reply)
        status = int(reply.get("status", 200))
        reason = reply.get("reason", {200: "OK", 401: "Unauthorized", 404: "Not Found",
                                      500: "Internal Server Error"}.get(status, "Status"))
        out = "%s %d %s\r\n" % (reply.get("version", "HTTP/1.1"), status, reason)
        length = reply.get("content_length", len(body))
        for name, value in reply.get("headers", []):
            out += "%s: %s\r\n" % (name, value)
        if length is not None:
            out += "Content-Length: %d\r\n" % int(length)
        out += "\r\n"
        self.sock.sendall(out.encode("latin-1"))
        cut = reply.get("cut_after")
        if cut is not None:
            body = body[:int(cut)]
        size = int(reply.get("chunk_size", 0)) or len(body) or 1
        pause = reply.get("chunk_delay_ms", 0) / 1000.0
        for i in range(0, len(body), size):
            self.sock.sendall(body[i:i + size])
            if pause and i + size < len(body):
                time.sleep(pause)
        return cut is None and length is not None


def handle(sock, script, recorder, tls):
    try:
        if tls:
            sock = tls.wrap_socket(sock, server_side=True)
        Connection(sock, script, recorder).serve()
    except (ConnectionError, OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def discovery_datagram(d):
    if "hex" in d:
        return bytes.fromhex(d["hex"])
    if "size" in d:
        return pattern(int(d["size"]))
    return d.get("text", "").encode("utf-8")


def reply_address(data, sender):
    try:
        root = ET.fromstring(data)
        if root.findtext("COM") != "GETSERVERS":
            return None
        ip = root.findtext("PARAM/IP4ADRS")
        port = root.findtext("PARAM/PORT")
        if ip and port:
            return ip, int(port)
    except (ET.ParseError, ValueError):
        return None
    return sender


def serve_discovery(script, folder, port):
    os.makedirs(folder, exist_ok=True)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.bind(("127.255.255.255", port))
    except OSError:
        sock.bind(("127.0.0.1", port))
    print(sock.getsockname()[1], flush=True)
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    n = 0
    while True:
        data, sender = sock.recvfrom(65536)
        base = os.path.join(folder, "udp-%d" % n)
        n += 1
        with open(base + ".bin", "wb") as f:
            f.write(data)
        with open(base + ".done", "wb"):
            pass
        dest = reply_address(data, sender)
        if dest is None or not dest[0].startswith("127."):
            continue
        for d in script.get("discovery", []):
            if d.get("delay_ms"):
                time.sleep(d["delay_ms"] / 1000.0)
            payload = discovery_datagram(d)
            for _ in range(int(d.get("repeat", 1))):
                try:
                    out.sendto(payload, dest)
                except OSError:
                    pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--script", default=None)
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--never-accept", action="store_true")
    ap.add_argument("--udp", action="store_true")
    ap.add_argument("--udp-port", type=int, default=0)
    args = ap.parse_args()

    data = {}
    if args.script == "-":
        data = json.load(sys.stdin)
    elif args.script:
        with open(args.script, encoding="utf-8") as f:
            data = json.load(f)
    if args.udp:
        serve_discovery(data, args.record, args.udp_port)
        return
    script = Script(data)
    recorder = Recorder(args.record)
    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls[0], args.tls[1])

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    if args.never_accept:
        # A full accept queue: the kernel answers no further handshake, so clients wait to connect.
        listener.listen(0)
        fillers = []
        for _ in range(4):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            fillers.append(s)
        time.sleep(0.2)
        print(port, flush=True)
        while True:
            time.sleep(3600)
    listener.listen(64)
    print(port, flush=True)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=handle, args=(sock, script, recorder, tls), daemon=True).start()


if __name__ == "__main__":
    main()
