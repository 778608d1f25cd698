"""HTTP/2 on a raw socket for the end-to-end tests: frames are built and read by hand, so a test
can send what no well-behaved client would and see every frame the service sends back, in
order. Answer header blocks are decoded with python3-hpack; request blocks are encoded here
(plain literals, no dynamic table unless a test asks), so nothing is hidden by a library.

Every read waits at most `timeout` seconds; running out of time raises, it never passes."""
import socket
import struct
import time
from dataclasses import dataclass, field

import hpack

HOST, PORT = "127.0.0.1", 47890
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PUSH_PROMISE, PING, GOAWAY, WINDOW_UPDATE, CONTINUATION = range(10)
END_STREAM = ACK = 0x1
END_HEADERS = 0x4
PADDED = 0x8
PRIORITY_FLAG = 0x20

SETTINGS_HEADER_TABLE_SIZE = 0x1
SETTINGS_ENABLE_PUSH = 0x2
SETTINGS_MAX_CONCURRENT_STREAMS = 0x3
SETTINGS_INITIAL_WINDOW_SIZE = 0x4
SETTINGS_MAX_FRAME_SIZE = 0x5
SETTINGS_MAX_HEADER_LIST_SIZE = 0x6

NO_ERROR, PROTOCOL_ERROR, INTERNAL_ERROR, FLOW_CONTROL_ERROR = 0x0, 0x1, 0x2, 0x3
STREAM_CLOSED, FRAME_SIZE_ERROR, CANCEL, COMPRESSION_ERROR, ENHANCE_YOUR_CALM = 0x5, 0x6, 0x8, 0x9, 0xb


def frame(type_, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([type_, flags]) + struct.pack(">I", stream) + payload


def setting(ident, value):
    return struct.pack(">HI", ident, value)


def u32(value):
    return struct.pack(">I", value)


# --- HPACK, encoder side (RFC 7541 sections 5 and 6)

def integer(value, prefix_bits, first=0):
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first | value])
    out = bytearray([first | limit])
    value -= limit
    while value >= 0x80:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    out.append(value)
    return bytes(out)


def string(text):
    raw = text.encode("latin-1") if isinstance(text, str) else text
    return integer(len(raw), 7) + raw


def literal(name, value, index=False):
    """A literal field with a new name; `index` adds it to the dynamic table."""
    return (b"\x40" if index else b"\x00") + string(name) + string(value)


def indexed(index):
    return integer(index, 7, 0x80)


def block(fields):
    return b"".join(literal(n, v) for n, v in fields)


def request_fields(method="GET", path="/ping", authority="127.0.0.1", extra=()):
    fields = [(":method", method), (":scheme", "http"), (":path", path)]
    if authority is not None:
        fields.append((":authority", authority))
    return fields + list(extra)


def header_list_size(fields):
    """The size SETTINGS_MAX_HEADER_LIST_SIZE counts (RFC 9113 section 6.5.2)."""
    return sum(len(n) + len(v) + 32 for n, v in fields)


def header_frames(stream, block_bytes, end_stream=True, chunk=16384, flags=0):
    """HEADERS plus as many CONTINUATION frames as `chunk` makes of the block."""
    pieces = [block_bytes[i:i + chunk] for i in range(0, len(block_bytes), chunk)] or [b""]
    out = []
    for i, piece in enumerate(pieces):
        last = i == len(pieces) - 1
        f = (END_HEADERS if last else 0)
        if i == 0:
            out.append(frame(HEADERS, f | flags | (END_STREAM if end_stream else 0), stream, piece))
        else:
            out.append(frame(CONTINUATION, f, stream, piece))
    return b"".join(out)


# --- what comes back

@dataclass
class Frame:
    type: int
    flags: int
    stream: int
    payload: bytes

    def u32(self, at=0):
        return struct.unpack(">I", self.payload[at:at + 4])[0] & 0xFFFFFFFF


@dataclass
class Goaway:
    last_stream: int
    code: int
    debug: bytes


@dataclass
class StreamResult:
    blocks: list = field(default_factory=list)  # every header block, in order: [(name, value)]
    data: bytearray = field(default_factory=bytearray)
    data_frames: list = field(default_factory=list)  # the size of each DATA frame
    ended: bool = False
    reset: int = None
    end_on_headers: bool = False  # END_STREAM came with the final HEADERS

    @property
    def final(self):
        """The final answer's fields (interim 1xx blocks skipped)."""
        finals = [b for b in self.blocks if not dict(b).get(":status", "").startswith("1")]
        return finals[0] if finals else None

    @property
    def interim(self):
        return [b for b in self.blocks if dict(b).get(":status", "").startswith("1")]

    @property
    def status(self):
        return int(dict(self.final)[":status"]) if self.final else None

    def field(self, name):
        values = [v for n, v in (self.final or []) if n == name]
        return values[0] if values else None

    @property
    def names(self):
        return [n for n, _ in (self.final or [])]

    @property
    def done(self):
        return self.ended or self.reset is not None


class ConnectionClosed(Exception):
    pass


class Connection:
    """One HTTP/2 connection with prior knowledge. Every DATA frame is given back to both
    windows at once (so answers never stall), SETTINGS are acknowledged, unless the test says
    otherwise."""

    def __init__(self, timeout=30.0, settings=b"", handshake=True, auto_window=True):
        self.timeout = timeout
        self.sock = socket.create_connection((HOST, PORT), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.decoder = hpack.Decoder()
        self.decoder.max_header_list_size = 1 << 24
        self.auto_window = auto_window
        self.pending = b""
        self.frames = []      # everything received, in order
        self.streams = {}     # id -> StreamResult
        self.goaway = None
        self.closed = False
        self.settings_acked = False
        self.ping_acks = []
        self._block = None    # (stream, flags, fragments) while a header block is open
        self.write_closed = False
        if handshake:
            self.send(PREFACE + frame(SETTINGS, 0, 0, settings))

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, data):
        self.sock.sendall(data)

    def shutdown_write(self):
        """Half-closes: the service sees the end of our input. Automatic replies stop."""
        self.sock.shutdown(socket.SHUT_WR)
        self.write_closed = True

    def _reply(self, data):
        if not self.write_closed:
            self.send(data)

    def stream(self, sid):
        return self.streams.setdefault(sid, StreamResult())

    # reading

    def _recv(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no frame within %.0f s; got so far: %s" % (self.timeout, self.describe()))
        self.sock.settimeout(left)
        try:
            chunk = self.sock.recv(1 << 16)
        except socket.timeout:
            raise TimeoutError("no frame within %.0f s; got so far: %s" % (self.timeout, self.describe()))
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            self.closed = True
            raise ConnectionClosed(self.describe())
        self.pending += chunk

    def read_frame(self, deadline=None):
        deadline = deadline or time.monotonic() + self.timeout
        while len(self.pending) < 9:
            self._recv(deadline)
        length = int.from_bytes(self.pending[:3], "big")
        while len(self.pending) < 9 + length:
            self._recv(deadline)
        head, payload = self.pending[:9], self.pending[9:9 + length]
        self.pending = self.pending[9 + length:]
        f = Frame(head[3], head[4], int.from_bytes(head[5:9], "big") & 0x7FFFFFFF, payload)
        self.frames.append(f)
        self._handle(f)
        return f

    def _handle(self, f):
        if f.type in (HEADERS, CONTINUATION):
            if f.type == HEADERS:
                payload = f.payload
                if f.flags & PADDED:
                    payload = payload[1:len(payload) - payload[0]]
                if f.flags & PRIORITY_FLAG:
                    payload = payload[5:]
                self._block = (f.stream, f.flags, [payload])
            else:
                assert self._block and self._block[0] == f.stream, "CONTINUATION out of place: %r" % f
                self._block[2].append(f.payload)
            if f.flags & END_HEADERS:
                sid, flags, pieces = self._block
                self._block = None
                fields = [(n.decode("latin-1"), v.decode("latin-1"))
                          for n, v in self.decoder.decode(b"".join(pieces), raw=True)]
                s = self.stream(sid)
                s.blocks.append(fields)
                if flags & END_STREAM:
                    s.ended = True
                    s.end_on_headers = True
        elif f.type == DATA:
            s = self.stream(f.stream)
            body = f.payload
            if f.flags & PADDED:
                body = body[1:len(body) - body[0]]
            s.data.extend(body)  # in place: answers of many megabytes come in 16 KB frames
            s.data_frames.append(len(f.payload))
            if f.flags & END_STREAM:
                s.ended = True
            if self.auto_window and f.payload:
                self._reply(frame(WINDOW_UPDATE, 0, 0, u32(len(f.payload))) +
                          (b"" if s.ended else frame(WINDOW_UPDATE, 0, f.stream, u32(len(f.payload)))))
        elif f.type == RST_STREAM:
            self.stream(f.stream).reset = f.u32()
        elif f.type == SETTINGS:
            if f.flags & ACK:
                self.settings_acked = True
            else:
                self._reply(frame(SETTINGS, ACK, 0))
        elif f.type == PING and f.flags & ACK:
            self.ping_acks.append(f.payload)
        elif f.type == GOAWAY:
            self.goaway = Goaway(f.u32(0) & 0x7FFFFFFF, f.u32(4), f.payload[8:])

    def until(self, condition, what="the condition"):
        """Reads frames until `condition()` holds; fails if the connection ends or the wait runs out."""
        deadline = time.monotonic() + self.timeout
        while not condition():
            try:
                self.read_frame(deadline)
            except ConnectionClosed:
                raise AssertionError("the connection closed before %s: %s" % (what, self.describe()))

    def answer(self, sid):
        self.until(lambda: self.stream(sid).done or self.goaway is not None, "stream %d ended" % sid)
        return self.stream(sid)

    def wait_goaway(self):
        self.until(lambda: self.goaway is not None, "a GOAWAY")
        return self.goaway

    def ends(self):
        """True when the service closes the connection (within the bounded wait)."""
        deadline = time.monotonic() + self.timeout
        try:
            while True:
                self.read_frame(deadline)
        except ConnectionClosed:
            return True
        except TimeoutError:
            return False

    def ping_roundtrip(self, opaque=b"rt-check"):
        """A PING and its ack: everything sent before it has been processed."""
        self.send(frame(PING, 0, 0, opaque))
        self.until(lambda: opaque in self.ping_acks, "the PING ack")

    def describe(self):
        names = {0: "DATA", 1: "HEADERS", 2: "PRIORITY", 3: "RST_STREAM", 4: "SETTINGS", 5: "PUSH_PROMISE",
                 6: "PING", 7: "GOAWAY", 8: "WINDOW_UPDATE", 9: "CONTINUATION"}
        parts = []
        for f in self.frames[-30:]:
            text = "%s(s=%d,f=0x%x,len=%d" % (names.get(f.type, f.type), f.stream, f.flags, len(f.payload))
            if f.type in (RST_STREAM, GOAWAY, WINDOW_UPDATE):
                text += ",%r" % f.payload[:40]
            parts.append(text + ")")
        return " ".join(parts) or "nothing"

    # requests

    def request(self, sid, fields=None, body=None, end=True, **kw):
        """HEADERS (END_STREAM when there is no body and `end`), then the body in DATA frames."""
        fields = fields if fields is not None else request_fields(**kw)
        self.send(header_frames(sid, block(fields), end_stream=end and body is None))
        if body is not None:
            self.data(sid, body, end)
        return sid

    def data(self, sid, body, end=True):
        chunks = [body[i:i + 16384] for i in range(0, len(body), 16384)] or [b""]
        for i, chunk in enumerate(chunks):
            last = i == len(chunks) - 1
            self.send(frame(DATA, END_STREAM if (last and end) else 0, sid, chunk))

    def get(self, sid, path="/ping", **kw):
        self.request(sid, request_fields("GET", path, **kw))
        return self.answer(sid)

    def handshake_frames(self):
        """Reads until the server's SETTINGS ack of ours; returns the frames up to then."""
        self.until(lambda: self.settings_acked, "the SETTINGS ack")
        return list(self.frames)
