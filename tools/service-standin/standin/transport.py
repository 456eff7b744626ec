"""HTTP on the loopback address as JUCE 7 with curl speaks it: HTTP/1.1 with a Content-Length on
every reply (so a client that sent "Expect: 100-continue" is answered before its body), form
fields kept in their order with bare names as empty values, multipart bodies whose file names are
only ever logged. Test controls under /__test__/ when asked for: the request log, reset, the
state, injected faults, and how many requests hang now."""

import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import threading
import time
import urllib.parse

from .endpoints import Reply, Request, json_reply

MAX_BODY_BYTES = 210_000_000   # the product uploads at most 200000000 bytes of audio
MAX_CONNECTIONS = 64
MAX_LOG_ENTRIES = 10_000
MAX_HANG_SECONDS = 600
IDLE_CONNECTION_SECONDS = 30
INJECTION_MODES = ("empty", "notjson", "status500", "status404", "delay", "hang", "drop", "truncate",
                   "deep", "big", "wide", "single-quoted", "raw", "redirect")


class Upload:
    def __init__(self, field, filename, content_type, data):
        self.field, self.filename, self.content_type, self.data = field, filename, content_type, data

    def describe(self):
        return {"field": self.field, "filename": self.filename, "content_type": self.content_type,
                "size": len(self.data), "sha1": hashlib.sha1(self.data).hexdigest()}


def parse_multipart(content_type, body):
    """(fields, uploads) of a multipart/form-data body, in the order the parts came."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    fields, uploads = [], []
    if not message.is_multipart():
        return fields, uploads
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if name is None:
            continue
        data = part.get_payload(decode=True) or b""
        filename = part.get_param("filename", header="content-disposition")
        if filename is None:
            fields.append((name, data.decode("utf-8", "replace")))
        else:
            uploads.append(Upload(name, filename, str(part.get("content-type") or ""), data))  # as sent, even "txt"
    return fields, uploads


class Injections:
    """Faults waiting for requests to a path ("*" for every path), each for a number of requests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, item):
        with self.lock:
            self.items.append(item)

    def clear(self):
        with self.lock:
            self.items = []

    def take(self, path):
        with self.lock:
            for item in self.items:
                if item["path"] in (path, "*"):
                    if item["count"] > 0:
                        item["count"] -= 1
                        if item["count"] == 0:
                            self.items.remove(item)
                    return dict(item)
        return None


class StandinServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, port, service, test_mode=False, log_file=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.service, self.test_mode, self.log_file = service, test_mode, log_file
        self.log_lock = threading.Lock()
        self.log_entries, self.next_seq = [], 1
        self.injections = Injections()
        self.release = threading.Event()    # set by reset and shutdown: hanging requests go on
        self.held_lock = threading.Lock()
        self.held = 0                       # requests hanging now
        self.stopping = threading.Event()
        self.connections = threading.BoundedSemaphore(MAX_CONNECTIONS)

    def process_request(self, request, client_address):
        if not self.connections.acquire(blocking=False):
            self.shutdown_request(request)  # too many at once: refuse rather than queue without end
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.connections.release()

    def record(self, entry):
        with self.log_lock:
            entry["seq"] = self.next_seq
            self.next_seq += 1
            self.log_entries.append(entry)
            del self.log_entries[:-MAX_LOG_ENTRIES]
        if self.log_file:
            with self.log_lock, open(self.log_file, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def count_held(self, change):
        with self.held_lock:
            self.held += change

    def held_now(self):
        with self.held_lock:
            return self.held

    def entries_since(self, since):
        with self.log_lock:
            return [e for e in self.log_entries if e["seq"] > since], self.next_seq - 1

    def reset(self):
        self.injections.clear()
        previous, self.release = self.release, threading.Event()
        previous.set()
        with self.log_lock:
            self.log_entries = []
        self.service.store.reset()

    def stop(self):
        self.stopping.set()
        self.release.set()
        threading.Thread(target=self.shutdown, daemon=True).start()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IDLE_CONNECTION_SECONDS
    server_version = "HollowtapStandin/1"

    def log_message(self, format, *args):  # the request log is ours; stderr stays quiet
        pass

    def do_GET(self):
        self.handle_one("GET")

    def do_POST(self):
        self.handle_one("POST")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = bytearray()
            while True:
                try:
                    size = int(self.rfile.readline(64).split(b";")[0].strip() or b"0", 16)
                except ValueError:
                    return None
                if size == 0:
                    self.rfile.readline(64)
                    return bytes(body)
                if len(body) + size > MAX_BODY_BYTES:
                    return None
                body += self.rfile.read(size)
                self.rfile.readline(64)
        try:
            length = int(self.headers.get("Content-Length", "0") or 0)
        except ValueError:
            return None
        if length < 0 or length > MAX_BODY_BYTES:
            return None
        return self.rfile.read(length)

    def handle_one(self, method):
        try:
            self.answer(method)
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception as failure:  # a request the stand-in cannot read gets a clear 500, never a hang
            self.close_connection = True
            if self.server.log_file:
                with self.server.log_lock, open(self.server.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"failure": repr(failure), "path": self.path}) + "\n")
            try:
                self.send(Reply(500, b"", "text/plain"))
            except OSError:
                pass

    def answer(self, method):
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path).lstrip("/")
        fields = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        body = self.read_body() if method == "POST" else b""
        if body is None:  # too large, or a length that is not a number
            self.close_connection = True
            return self.send(Reply(413, b"", "text/plain"))
        content_type = self.headers.get("Content-Type", "")
        uploads = []
        if content_type.lower().startswith("multipart/form-data"):
            more, uploads = parse_multipart(content_type, body)
            fields += more
        elif method == "POST" and body:
            fields += urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)

        if path.startswith("__test__/"):
            return self.send(self.test_control(method, path, dict(fields), body) if self.server.test_mode
                             else Reply(404, b"", "text/plain"))

        logged = [[name, "***" if name == "password" else value] for name, value in fields]
        self.server.record({"method": method, "path": path, "fields": logged,
                            "files": [u.describe() for u in uploads], "expect": self.headers.get("Expect", ""),
                            "content_type": content_type.split(";")[0], "time": time.time()})
        injection = self.server.injections.take(path)
        if injection is not None and injection["mode"] in ("delay", "hang"):
            limit = injection["ms"] / 1000.0 if injection["mode"] == "delay" else MAX_HANG_SECONDS
            event = self.server.stopping if injection["mode"] == "delay" else self.server.release
            if injection["mode"] == "hang":
                self.server.count_held(1)
                try:
                    event.wait(limit)
                finally:
                    self.server.count_held(-1)
                self.close_connection = True
                return
            event.wait(limit)
            injection = None

        reply = self.server.service.handle(Request(method, path, fields, uploads))
        if injection is not None:
            return self.send_injected(injection, reply)
        self.send(reply)

    def send(self, reply, declared_length=None):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body) if declared_length is None else declared_length))
        for name, value in reply.headers.items():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if reply.body:
            self.wfile.write(reply.body)
        self.wfile.flush()

    def send_injected(self, injection, reply):
        mode, size = injection["mode"], injection["size"]
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "truncate":
            self.close_connection = True
            return self.send(Reply(reply.status, reply.body[: len(reply.body) // 2], reply.content_type),
                             declared_length=len(reply.body))
        bodies = {
            "empty": lambda: Reply(200, b""),
            "notjson": lambda: Reply(200, b"<html><body><h1>Service Unavailable</h1></body></html>", "text/html"),
            "status500": lambda: Reply(500, b"<html><body>Internal Server Error</body></html>", "text/html"),
            "status404": lambda: Reply(404, b"", "text/plain"),
            "deep": lambda: Reply(200, (b'{"a":' * size) + b"1" + (b"}" * size)),
            "big": lambda: Reply(200, b'{"filler":"' + b"x" * max(0, size - 13) + b'"}'),
            # one object of size members with distinct names
            "wide": lambda: Reply(200, b"{" + b",".join(b'"k%d":%d' % (i, i) for i in range(size)) + b"}"),
            # a single-quoted string (which JSON lacks, but lenient parsers take) holding a double
            # quote, then size levels of nested arrays
            "single-quoted": lambda: Reply(200, b"['\"'," + b"[" * size + b"]" * size + b',"x"]'),
            "raw": lambda: Reply(200, injection["body"].encode("utf-8")),
            # a 307 keeps the method and body: a client that followed it would post its fields again
            "redirect": lambda: Reply(307, b"", "text/plain", {"Location": "http://127.0.0.1:%d/%s" % (
                self.server.server_address[1], injection["body"].lstrip("/"))}),
        }
        self.send(bodies[mode]())

    def test_control(self, method, path, fields, body):
        server = self.server
        if path == "__test__/log" and method == "GET":
            try:
                since = int(fields.get("since", "0"))
            except ValueError:
                since = 0
            entries, last = server.entries_since(since)
            return json_reply({"entries": entries, "last": last})
        if path == "__test__/held" and method == "GET":
            return json_reply({"held": server.held_now()})
        if path == "__test__/state" and method == "GET":
            return json_reply(server.service.store.summary())
        if path == "__test__/reset" and method == "POST":
            server.reset()
            return json_reply({"success": True})
        if path == "__test__/inject" and method == "POST":
            if body and self.headers.get("Content-Type", "").startswith("application/json"):
                try:
                    fields = {k: str(v) for k, v in json.loads(body).items()}
                except (ValueError, AttributeError):
                    return json_reply({"error_message": "Bad Injection"})
            mode = fields.get("mode", "")
            if mode not in INJECTION_MODES or not fields.get("path"):
                return json_reply({"error_message": "Bad Injection"})
            try:
                count, ms, size = (int(fields.get(k, d)) for k, d in (("count", "1"), ("ms", "0"), ("size", "1000")))
            except ValueError:
                return json_reply({"error_message": "Bad Injection"})
            server.injections.add({"path": fields["path"].lstrip("/") if fields["path"] != "*" else "*",
                                   "mode": mode, "count": count, "ms": max(0, ms),
                                   "size": max(0, min(size, MAX_BODY_BYTES)), "body": fields.get("body", "")})
            return json_reply({"success": True})
        return Reply(404, b"", "text/plain")


def watch_parent(server, parent_pid):
    """Stops the server once the process that started it is gone (or left as a zombie)."""
    def alive():
        if os.getppid() != parent_pid and parent_pid == watch_parent.original_parent:
            return False
        try:
            os.kill(parent_pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        try:
            with open("/proc/%d/stat" % parent_pid, "rb") as f:
                return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
        except OSError:
            return False

    def loop():
        while not server.stopping.is_set():
            if not alive():
                server.stop()
                return
            server.stopping.wait(0.25)

    watch_parent.original_parent = os.getppid()
    threading.Thread(target=loop, daemon=True, name="parent watch").start()
