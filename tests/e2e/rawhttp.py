"""HTTP/1 on a raw socket, so tests see every byte the service sends."""
import re
import socket
import time
from dataclasses import dataclass, field

HOST, PORT = "127.0.0.1", 47890


@dataclass
class Response:
    status_line: str
    fields: list = field(default_factory=list)  # [(name, value)] in order, as sent
    body: bytes = b""
    raw: bytes = b""

    @property
    def status(self) -> int:
        return int(self.status_line.split(" ")[1])

    def field(self, name):
        values = [v for n, v in self.fields if n.lower() == name.lower()]
        return values[0] if values else None

    @property
    def names(self):
        return [n for n, _ in self.fields]


def connect(timeout=10.0) -> socket.socket:
    sock = socket.create_connection((HOST, PORT), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


class Reader:
    """Reads answers off one connection; keeps bytes that arrive early for the next answer."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def _more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed")
        self.pending += chunk

    def response(self, head_request=False) -> Response:
        while b"\r\n\r\n" not in self.pending:
            self._more()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        fields = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields.append((name, value.strip()))
        response = Response(lines[0], fields)
        length = response.field("content-length")
        if length is not None and not head_request and response.status not in (204, 304) and response.status >= 200:
            n = int(length)
            while len(self.pending) < n:
                self._more()
            response.body, self.pending = self.pending[:n], self.pending[n:]
        response.raw = head + b"\r\n\r\n" + response.body
        return response

    def closed(self, wait=5.0) -> bool:
        """True when the service ends the connection (and sent nothing more)."""
        if self.pending:
            return False
        self.sock.settimeout(wait)
        try:
            return self.sock.recv(1) == b""
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True


def exchange(raw: bytes, head_request=False, timeout=10.0):
    """Sends raw bytes on a new connection; returns the first answer and its reader."""
    sock = connect(timeout)
    sock.sendall(raw)
    reader = Reader(sock)
    return reader.response(head_request), reader


def get(path: str, method="GET", extra=b"", version="HTTP/1.1") -> Response:
    raw = f"{method} {path} {version}\r\nHost: 127.0.0.1:47890\r\n".encode() + extra + b"\r\n"
    response, reader = exchange(raw, head_request=(method == "HEAD"))
    reader.sock.close()
    return response


def wait_for_port(timeout=60.0, want_open=True) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((HOST, PORT), timeout=1):
                if want_open:
                    return True
        except OSError:
            if not want_open:
                return True
        time.sleep(0.1)
    return False


# Answers compared byte for byte: a template is the exact answer with "<date>" where the date
# value stands, since only its form can be known.
DATE_PATTERN = (rb"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3]\d (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                rb"\d{4} [0-2]\d:[0-5]\d:[0-6]\d GMT")


def matches(template: bytes, raw: bytes) -> bool:
    pattern = DATE_PATTERN.join(re.escape(part) for part in template.split(b"<date>"))
    return re.fullmatch(pattern, raw, re.DOTALL) is not None


def text_answer(body: bytes, status_line=b"HTTP/1.1 200 OK", content_type=b"text/plain; charset=utf-8",
                keep_alive_10=False, head_request=False) -> bytes:
    """The template of a route's answer: content-type, [connection], content-length, date."""
    head = status_line + b"\r\ncontent-type: " + content_type + b"\r\n"
    if keep_alive_10:
        head += b"connection: keep-alive\r\n"
    if not head_request:
        head += b"content-length: %d\r\n" % len(body)
    return head + b"date: <date>\r\n\r\n" + (b"" if head_request else body)


REASONS = {400: b"Bad Request", 414: b"URI Too Long", 431: b"Request Header Fields Too Large"}


def rejection(status: int) -> bytes:
    """The template of the automatic answer to a head that cannot be parsed."""
    return b"HTTP/1.1 %d %s\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n" % (status, REASONS[status])


CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"


def read_until_closed(sock, timeout=10.0) -> bytes:
    """Everything the service sends until it ends the connection."""
    sock.settimeout(timeout)
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk
