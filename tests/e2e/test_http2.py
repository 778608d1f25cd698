"""HTTP/2 with prior knowledge against the running service: the connection's settings, every route
as over HTTP/1, large and concurrent streams, the limits on header blocks, protocol errors as
RFC 9113 section 5.4 prescribes, the guard against foreign requests, and real clients (curl,
nghttp, h2load). The service is shared by all tests, so nothing here assumes an empty log:
each test that starts a child tags its lines."""
import json
import re
import subprocess
import sys
import time
import uuid
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "h2"))

import h2.events  # noqa: E402
import h2.settings  # noqa: E402

import h2wire as w  # noqa: E402
from lib_client import LibClient  # noqa: E402
from rawhttp import exchange  # noqa: E402

URL = "http://127.0.0.1:47890"
DATE = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                  r"\d{4} \d\d:\d\d:\d\d GMT")
TEXT = "text/plain; charset=utf-8"
NOT_ALLOWED = b"HTTP method not allowed"
UNSUPPORTED = b"The request's content-type is not supported"
FOREIGN = b"Requests from web pages or for other hosts are not accepted"
LIMIT = 16777216  # SETTINGS_MAX_HEADER_LIST_SIZE, and the largest header block served


def patience(service):
    """How long one bounded wait may last on this target (Wine is about ten times slower)."""
    return 30.0 if service.name == "native" else 240.0


@pytest.fixture
def connect(service):
    opened = []

    def make(**kw):
        kw.setdefault("timeout", patience(service))
        c = w.Connection(**kw)
        opened.append(c)
        return c

    yield make
    for c in opened:
        c.close()


@pytest.fixture
def lib(service):
    clients = []

    def make():
        c = LibClient(patience(service))
        clients.append(c)
        return c

    yield make
    for c in clients:
        c.sock.close()


def h1_exchange(method, path, fields=(), body=None):
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n".encode()
    for name, value in fields:
        head += f"{name}: {value}\r\n".encode()
    if body is not None:
        head += b"Content-Length: %d\r\n" % len(body)
    response, reader = exchange(head + b"\r\n" + (body or b""), head_request=(method == "HEAD"))
    reader.sock.close()
    return response


def expect_h2_text(fields, data, status, body, content_type=TEXT):
    """The answer shape of every route, over HTTP/2: ":status", content-type, content-length,
    and "date" last."""
    assert [n for n, _ in fields] == [":status", "content-type", "content-length", "date"], fields
    got = dict(fields)
    assert got[":status"] == str(status), (fields, data)
    assert got["content-type"] == content_type
    assert got["content-length"] == str(len(data))
    assert DATE.fullmatch(got["date"]), got["date"]
    if body is not None:
        assert data == body, data


def logs_over_h2(c):
    sid = c.request("GET", "/logs")
    fields, data = c.answer(sid)
    expect_h2_text(fields, data, 200, None, "text/plain")
    return data.decode()


def wait_for_log_h2(c, needle, timeout):
    deadline = time.monotonic() + timeout
    while True:
        text = logs_over_h2(c)
        if needle in text:
            return text
        assert time.monotonic() < deadline, f"{needle!r} never reached the log:\n{text}"
        time.sleep(0.1)


# ---------------------------------------------------------------- the connection's start

def test_first_settings_and_the_connection_window(connect):
    c = connect()
    frames = c.handshake_frames()
    first, second = frames[0], frames[1]
    assert (first.type, first.flags, first.stream) == (w.SETTINGS, 0, 0), c.describe()
    entries = [(int.from_bytes(first.payload[i:i + 2], "big"), int.from_bytes(first.payload[i + 2:i + 6], "big"))
               for i in range(0, len(first.payload), 6)]
    assert len(first.payload) % 6 == 0
    assert sorted(entries) == [(w.SETTINGS_INITIAL_WINDOW_SIZE, 1048576), (w.SETTINGS_MAX_FRAME_SIZE, 16384),
                               (w.SETTINGS_MAX_HEADER_LIST_SIZE, 16777216)], entries
    assert (second.type, second.stream, len(second.payload)) == (w.WINDOW_UPDATE, 0, 4), c.describe()
    assert second.u32() == 983041
    # Then only the ack of our SETTINGS: no PING, no GOAWAY.
    assert [f.type for f in frames[2:]] == [w.SETTINGS] and frames[2].flags == w.ACK
    c.ping_roundtrip(b"\x00\x01\x02\x03\x04\x05\x06\x07")
    ack = c.frames[-1]
    assert (ack.type, ack.flags, ack.stream, ack.payload) == (w.PING, w.ACK, 0, b"\x00\x01\x02\x03\x04\x05\x06\x07")


def test_python_h2_sees_the_settings(lib):
    c = lib()
    sid = c.request("GET", "/ping")
    fields, data = c.answer(sid)
    expect_h2_text(fields, data, 200, b"2024125")
    codes = h2.settings.SettingCodes
    assert c.remote_settings == {codes.INITIAL_WINDOW_SIZE: 1048576, codes.MAX_FRAME_SIZE: 16384,
                                 codes.MAX_HEADER_LIST_SIZE: 16777216}
    # 65535 raised by 983041; the client has sent no DATA yet.
    assert c.conn.outbound_flow_control_window == 1048576


# ---------------------------------------------------------------- every route as over HTTP/1

MISSING = object()  # stands for a program path that does not exist on the target

ROUTES = [
    # method, path, request fields, body (None: END_STREAM on HEADERS), status, answer body
    ("GET", "/ping", [], None, 200, b"2024125"),
    ("GET", "/ping/x/y?z=1", [], None, 200, b"2024125"),
    ("GET", "/ping", [("content-type", "application/json")], b"{bad", 200, b"2024125"),
    ("GET", "/PING", [], None, 405, NOT_ALLOWED),
    ("GET", "//ping", [], None, 405, NOT_ALLOWED),
    ("GET", "/start", [], None, 405, NOT_ALLOWED),
    ("POST", "/ping", [], b"", 405, NOT_ALLOWED),
    ("PUT", "/start", [], b"{}", 405, NOT_ALLOWED),
    ("DELETE", "/stop", [], None, 405, NOT_ALLOWED),
    ("OPTIONS", "*", [], None, 405, NOT_ALLOWED),
    ("POST", "/stop", [], None, 200, b""),
    ("POST", "/stop/again", [("content-type", "text/plain")], b"{nonsense", 200, b""),
    ("POST", "/start", [("content-type", "text/plain")], b"{}", 415, UNSUPPORTED),
    ("POST", "/start", [("content-type", "*/*")], b"{}", 415, UNSUPPORTED),
    ("POST", "/start", [("content-type", "application/json ; charset=utf-8")], b"{}", 415, UNSUPPORTED),
    ("POST", "/start", [("content-type", "Application/JSON; charset=utf-8")], b"{}", 400,
     b"Request body deserialize error: missing field `path` at line 1 column 2"),
    ("POST", "/start", [], b"", 400, b"Request body deserialize error: EOF while parsing a value at line 1 column 0"),
    ("POST", "/start", [], None, 400, b"Request body deserialize error: EOF while parsing a value at line 1 column 0"),
    ("POST", "/start", [], b'{"path":1,"arg":"a"}', 400,
     b"Request body deserialize error: invalid type: integer `1`, expected a string at line 1 column 9"),
    ("POST", "/start", [], b'["x"]', 400,
     b"Request body deserialize error: invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"),
    ("POST", "/start", [], b'{\n"path":"x",\n"path":"y"}', 400,
     b"Request body deserialize error: duplicate field `path` at line 3 column 6"),
    ("POST", "/start", [("content-type", "application/json")], MISSING, 200, None),
]


@pytest.mark.parametrize("method,path,fields,body,status,answer", ROUTES,
                         ids=[f"{r[0]} {r[1]} {r[4]}-{i}" for i, r in enumerate(ROUTES)])
def test_routes_answer_as_over_http1(service, lib, method, path, fields, body, status, answer):
    if body is MISSING:
        program = service.fixture_program("no_such_program_" + uuid.uuid4().hex[:6])
        body = json.dumps({"path": program, "arg": "x"}).encode()
    c = lib()
    sid = c.request(method, path, body, fields)
    got_fields, data = c.answer(sid)
    expect_h2_text(got_fields, data, status, answer)
    if answer is None:  # the launch error's text
        assert "(os error " in data.decode() or data == b"program not found", data

    one = h1_exchange(method, path, fields, body if body is not None else (b"" if method == "POST" else None))
    assert one.status == status
    assert one.names == ["content-type", "content-length", "date"]
    assert one.field("content-type") == dict(got_fields)["content-type"]
    assert one.field("content-length") == dict(got_fields)["content-length"]
    assert one.body == data


def test_logs_over_http2_is_plain_text(lib):
    c = lib()
    logs_over_h2(c)
    one = h1_exchange("GET", "/logs")
    assert one.status == 200 and one.field("content-type") == "text/plain"
    assert one.names == ["content-type", "content-length", "date"]


def test_head_is_refused_without_body_or_length(connect):
    c = connect()
    c.request(1, w.request_fields("HEAD", "/ping"))
    r = c.answer(1)
    assert r.status == 405
    assert r.names == [":status", "content-type", "date"]
    assert r.field("content-type") == TEXT
    assert r.end_on_headers and r.data == b"" and r.data_frames == []


def test_interim_100_only_when_start_reads_its_body(connect):
    c = connect()
    c.request(1, w.request_fields("POST", "/start", extra=[("expect", "100-continue")]), end=False)
    c.until(lambda: c.stream(1).blocks, "the interim answer")
    assert c.stream(1).blocks == [[(":status", "100")]]
    assert not c.stream(1).ended
    c.data(1, b"{}")
    r = c.answer(1)
    assert r.status == 400 and r.data == b"Request body deserialize error: missing field `path` at line 1 column 2"

    for sid, method, path in [(3, "GET", "/ping"), (5, "POST", "/stop")]:
        c.request(sid, w.request_fields(method, path, extra=[("expect", "100-Continue")]), end=False)
        r = c.answer(sid)
        assert r.interim == [] and r.status == 200, r.blocks
        c.data(sid, b"")  # the client still ends its side


def test_small_client_windows_are_honoured(connect):
    # A stream window of 5 bytes: the 23 bytes of a 405 come in DATA frames of at most what
    # the window allows, and only as we give window back.
    c = connect(settings=w.setting(w.SETTINGS_INITIAL_WINDOW_SIZE, 5), auto_window=False)
    c.handshake_frames()
    c.request(1, w.request_fields("GET", "/PING"))
    granted = 5
    while not c.stream(1).ended:
        c.until(lambda: c.stream(1).ended or sum(c.stream(1).data_frames) == granted, "DATA up to the window")
        assert sum(c.stream(1).data_frames) <= granted
        if not c.stream(1).ended:
            c.send(w.frame(w.WINDOW_UPDATE, 0, 1, w.u32(4)))
            granted += 4
    assert c.stream(1).data == NOT_ALLOWED
    assert all(0 < n <= 5 for n in c.stream(1).data_frames), c.stream(1).data_frames


def test_a_zero_window_opens_with_a_settings_change(connect):
    c = connect(settings=w.setting(w.SETTINGS_INITIAL_WINDOW_SIZE, 0), auto_window=False)
    c.handshake_frames()
    c.request(1, w.request_fields("GET", "/ping"))
    c.until(lambda: c.stream(1).blocks, "the answer head")
    c.ping_roundtrip()
    assert c.stream(1).data == b"" and not c.stream(1).ended
    # RFC 9113 section 6.9.2: the new initial size applies to the open stream.
    c.send(w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_INITIAL_WINDOW_SIZE, 100)))
    r = c.answer(1)
    assert r.ended and r.data == b"2024125"


def padded_headers(sid, fields, pad=7):
    payload = bytes([pad]) + w.u32(0) + b"\x0f" + w.block(fields) + b"\x00" * pad
    return w.frame(w.HEADERS, w.END_HEADERS | w.END_STREAM | w.PADDED | w.PRIORITY_FLAG, sid, payload)


def start_in_pieces(sid):
    """'["x"]' in a padded DATA frame, an empty one and a plain one, then trailers."""
    return (w.header_frames(sid, w.block(w.request_fields("POST", "/start", extra=[("te", "trailers")])),
                            end_stream=False) +
            w.frame(w.DATA, w.PADDED, sid, b"\x04" + b'["x"' + b"\x00" * 4) + w.frame(w.DATA, 0, sid, b"") +
            w.frame(w.DATA, 0, sid, b"]") + w.header_frames(sid, w.block([("x-checksum", "none")])))


LENGTH_1 = b"Request body deserialize error: invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"

UNUSUAL_BUT_VALID = [
    # what, bytes, the stream they open, status, answer body
    ("HEADERS padded and with a priority", padded_headers(1, w.request_fields()), 1, 200, b"2024125"),
    ("a block cut into 3-byte CONTINUATION frames", w.header_frames(1, w.block(w.request_fields()), chunk=3), 1,
     200, b"2024125"),
    ("a body in padded, empty and plain DATA frames, then trailers", start_in_pieces(1), 1, 400, LENGTH_1),
    ("a content-length that matches",
     w.header_frames(1, w.block(w.request_fields("POST", "/start", extra=[("content-length", "5")])),
                     end_stream=False) + w.frame(w.DATA, w.END_STREAM, 1, b'["x"]'), 1, 400, LENGTH_1),
    ("PRIORITY for idle streams first, as nghttp does",
     w.frame(w.PRIORITY, 0, 3, w.u32(0) + b"\xc8") + w.frame(w.PRIORITY, 0, 5, w.u32(3) + b"\x00") +
     w.header_frames(7, w.block(w.request_fields())), 7, 200, b"2024125"),
    ("unknown frames and settings on the way",
     w.frame(0xBE, 0xFF, 0, b"whatever") + w.frame(w.SETTINGS, 0, 0, w.setting(0x99, 7)) +
     w.frame(0x42, 0, 1, b"x") + w.header_frames(1, w.block(w.request_fields())), 1, 200, b"2024125"),
    ("dynamic table entries of our own",
     w.header_frames(1, w.literal(":method", "GET", index=True) + w.literal(":scheme", "http", index=True) +
                     w.literal(":path", "/PING", index=True) + w.literal(":authority", "localhost", index=True)) +
     w.header_frames(3, w.indexed(65) + w.indexed(64) + w.indexed(63) + w.indexed(62)), 3, 405, NOT_ALLOWED),
]


@pytest.mark.parametrize("what,sequence,sid,status,body", UNUSUAL_BUT_VALID, ids=[r[0] for r in UNUSUAL_BUT_VALID])
def test_unusual_but_valid_requests_are_served(connect, what, sequence, sid, status, body):
    c = connect()
    c.send(sequence)
    r = c.answer(sid)
    assert r.reset is None and c.goaway is None, (what, c.describe())
    assert r.status == status and r.data == body, (what, r.blocks, r.data)


def test_a_request_sent_one_byte_at_a_time(connect):
    c = connect(handshake=False)
    for byte in w.PREFACE + w.frame(w.SETTINGS, 0, 0) + start_in_pieces(1):
        c.send(bytes([byte]))
    r = c.answer(1)
    assert r.status == 400 and r.data == LENGTH_1


def test_the_clients_header_table_size_is_followed(connect):
    c = connect(settings=w.setting(w.SETTINGS_HEADER_TABLE_SIZE, 0))
    c.decoder.max_allowed_table_size = 0
    c.handshake_frames()
    for sid in (1, 3, 5):
        assert c.get(sid, "/ping" if sid != 3 else "/PING").status in (200, 405)
    blocks = [f.payload for f in c.frames if f.type == w.HEADERS]
    assert blocks[0].startswith(b"\x20")  # a size update to 0 opens the first block (RFC 7541 section 4.2)
    # Down to 0 and up again between two answers: both sizes are signalled, smallest first.
    c.decoder.max_allowed_table_size = 4096
    c.send(w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_HEADER_TABLE_SIZE, 0)) +
           w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_HEADER_TABLE_SIZE, 4096)))
    r = c.get(7)
    assert r.status == 200 and r.data == b"2024125"
    assert [f.payload for f in c.frames if f.type == w.HEADERS][-1].startswith(b"\x20\x3f\xe1\x1f")
    assert c.get(9).status == 200


# ---------------------------------------------------------------- large and concurrent streams

def test_an_unread_body_does_not_stall_the_connection(lib):
    # stop and ping never read their bodies: the service answers at once and must still give
    # the window back, or the client could never finish sending.
    c = lib()
    body = b"z" * (3 * 1024 * 1024)
    sid = c.request("POST", "/stop", body, [("content-type", "application/octet-stream")])
    expect_h2_text(*c.answer(sid), 200, b"")
    sid = c.request("GET", "/ping", body)
    expect_h2_text(*c.answer(sid), 200, b"2024125")
    sid = c.request("GET", "/ping")
    expect_h2_text(*c.answer(sid), 200, b"2024125")



def test_five_megabyte_start_body_in_many_data_frames(service, lib):
    tag = uuid.uuid4().hex[:8]
    program = service.fixture_program("stderr_writer")
    body = (b'{"pad":"' + b"y" * (5 * 1024 * 1024) + b'","path":' + json.dumps(program).encode() +
            b',"arg":"line:' + tag.encode() + b' h2 big;sleep:60000"}')
    c = lib()
    sid = c.request("POST", "/start", body, [("content-type", "application/json")])
    fields, data = c.answer(sid)
    expect_h2_text(fields, data, 200, b"")
    # More than the stream's 1 MB window went through, so the window must have been given back.
    assert [e for e in c.events if isinstance(e, h2.events.WindowUpdated) and e.stream_id == sid]
    wait_for_log_h2(c, f"{tag} h2 big", patience(service))
    sid = c.request("POST", "/stop")
    expect_h2_text(*c.answer(sid), 200, b"")


def test_pings_are_answered_while_a_start_is_under_way(service, lib):
    tag = uuid.uuid4().hex[:8]
    program = service.fixture_program("stderr_writer")
    body = json.dumps({"path": program, "arg": f"line:{tag} concurrent;sleep:60000"}).encode()
    c = lib()
    start = c.request("POST", "/start", extra=[("content-type", "application/json")], more_to_come=True)
    c.send_body(start, body[:10], end=False)
    pings = [c.request("GET", "/ping") for _ in range(20)]
    c.wait(lambda: all(c.done(s) for s in pings))
    for s in pings:
        assert c.streams[s]["reset"] is None
        expect_h2_text([(k.decode(), v.decode()) for k, v in c.streams[s]["headers"]], c.streams[s]["data"],
                       200, b"2024125")
    # The start cannot have been answered: its body is not complete.
    assert not c.done(start)
    c.send_body(start, body[10:])
    mixed = [c.request("GET", "/ping"), start, c.request("GET", "/nothing")]
    c.wait(lambda: all(c.done(s) for s in mixed))
    expect_h2_text(*c.answer(mixed[0]), 200, b"2024125")
    expect_h2_text(*c.answer(start), 200, b"")
    expect_h2_text(*c.answer(mixed[2]), 405, NOT_ALLOWED)
    wait_for_log_h2(c, f"{tag} concurrent", patience(service))
    sid = c.request("POST", "/stop")
    expect_h2_text(*c.answer(sid), 200, b"")


def test_many_streams_at_once_on_one_connection(service, lib):
    c = lib()
    count = 200 if service.name == "native" else 60
    kinds = [("GET", "/ping", "", 200, b"2024125"), ("GET", "/x", "", 405, NOT_ALLOWED),
             ("POST", "/start", "text/plain", 415, UNSUPPORTED),
             ("POST", "/start", "application/json", 400,
              b"Request body deserialize error: missing field `path` at line 1 column 2")]
    opened = []
    for i in range(count):
        method, path, ctype, status, body = kinds[i % len(kinds)]
        extra = [("content-type", ctype)] if ctype else []
        opened.append((c.request(method, path, b"{}" if method == "POST" else None, extra), status, body))
    c.wait(lambda: all(c.done(s) for s, *_ in opened))
    for sid, status, body in opened:
        expect_h2_text(*c.answer(sid), status, body)


def test_reset_of_an_open_stream_leaves_the_connection_working(service, connect):
    c = connect()
    c.handshake_frames()
    tag = uuid.uuid4().hex[:8]
    body = json.dumps({"path": service.fixture_program("stderr_writer"), "arg": f"line:{tag} reset"}).encode()
    c.request(1, w.request_fields("POST", "/start"), body=body[:-3], end=False)
    c.send(w.frame(w.RST_STREAM, 0, 1, w.u32(w.CANCEL)))
    r = c.get(3, "/ping")
    assert r.status == 200 and r.data == b"2024125"
    c.ping_roundtrip()
    assert c.goaway is None
    assert c.stream(1).blocks == [] and c.stream(1).data == b"", c.describe()
    # A late DATA frame on the stream the client reset is answered on that stream only.
    c.send(w.frame(w.DATA, w.END_STREAM, 1, body[-3:]))
    c.until(lambda: c.stream(1).reset is not None, "RST_STREAM for the late DATA")
    assert c.stream(1).reset == w.STREAM_CLOSED
    r = c.get(5, "/ping")
    assert r.status == 200 and c.goaway is None


def test_client_goaway_lets_open_streams_finish(connect):
    c = connect()
    c.handshake_frames()
    c.request(1, w.request_fields("POST", "/start"), body=b'["x"', end=False)
    c.send(w.frame(w.GOAWAY, 0, 0, w.u32(0) + w.u32(w.NO_ERROR)))
    c.data(1, b"]")
    r = c.answer(1)
    assert r.status == 400
    assert r.data == b"Request body deserialize error: invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"
    g = c.wait_goaway()
    assert (g.code, g.last_stream) == (w.NO_ERROR, 1)
    assert c.ends()


def test_a_half_closed_client_still_gets_its_answers(connect):
    # A client may shut its sending side once its requests are out, as it may over HTTP/1.
    c = connect()
    c.handshake_frames()
    c.request(1, w.request_fields("GET", "/ping"))
    c.request(3, w.request_fields("POST", "/start"), body=b'{"path":', end=False)
    c.request(5, w.request_fields("GET", "/nothing"))
    c.shutdown_write()
    c.until(lambda: all(c.stream(s).done for s in (1, 3, 5)) and c.goaway is not None, "every answer and GOAWAY")
    assert [c.stream(s).status for s in (1, 3, 5)] == [200, 400, 405], c.describe()
    assert c.stream(1).data == b"2024125" and c.stream(5).data == NOT_ALLOWED
    assert c.stream(3).data.startswith(b"Request body read error: error reading a body from connection: "), \
        c.stream(3).data
    assert (c.goaway.code, c.goaway.last_stream) == (w.NO_ERROR, 5)
    assert [f.type for f in c.frames].index(w.GOAWAY) == len(c.frames) - 1, c.describe()
    assert c.ends()


def service_sockets(pid):
    count = 0
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            count += fd.readlink().name.startswith("socket:")
        except OSError:
            pass
    return count


def wait_for_sockets(pid, want, timeout):
    deadline = time.monotonic() + timeout
    while (count := service_sockets(pid)) != want and time.monotonic() < deadline:
        time.sleep(0.1)
    return count


def test_a_client_that_floods_without_reading_and_dies_is_let_go(service):
    if service.name != "native":
        pytest.skip("the service's sockets can be counted only for the native process")
    import socket
    import struct
    pid = service.process.pid
    # Only the listener once earlier tests' connections have ended.
    assert wait_for_sockets(pid, 1, patience(service)) == 1
    sock = socket.create_connection((w.HOST, w.PORT))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.sendall(w.PREFACE + w.frame(w.SETTINGS, 0, 0))
    pings = w.frame(w.PING, 0, 0, b"12345678") * 4096
    sock.setblocking(False)
    sent, idle = 0, 0
    while idle < 40:  # PINGs until the service stops taking them: its output backlog is full
        try:
            at = sent % len(pings)  # whole frames only, however the sends were cut
            sent += sock.send(pings[at:])
            idle = 0
        except BlockingIOError:
            idle += 1
            time.sleep(0.05)
    assert sent > 1 << 20
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()  # with RST: the service's pending write fails
    assert wait_for_sockets(pid, 1, patience(service)) == 1, "the connection was never let go"
    with w.Connection(timeout=patience(service)) as c:
        assert c.get(1).status == 200


# ---------------------------------------------------------------- header block limits

def padded_to(size, fields):
    """`fields` plus one "x-pad" field that makes the header list exactly `size` bytes."""
    base = w.header_list_size(fields) + len("x-pad") + 32
    return fields + [("x-pad", "p" * (size - base))]


def huffman_bloat(target_size):
    """A value of bytes whose Huffman codes are long, coded to at least `target_size` bytes, and
    the decoded value's length. Eight copies of one symbol fill whole bytes."""
    import hpack.huffman_constants as hc
    symbol = 0x01  # a control byte, allowed in a value, with a 23-bit code
    code, bits = hc.REQUEST_CODES[symbol], hc.REQUEST_CODES_LENGTH[symbol]
    group = 0
    for _ in range(8):
        group = (group << bits) | code
    unit = group.to_bytes(bits, "big")  # 8 symbols in exactly `bits` bytes
    copies = -(-target_size // len(unit))
    return unit * copies, 8 * copies


def test_header_list_of_exactly_the_limit_is_served(connect):
    c = connect()
    fields = padded_to(LIMIT, w.request_fields("GET", "/ping"))
    assert w.header_list_size(fields) == LIMIT
    c.send(w.header_frames(1, w.block(fields)))
    r = c.answer(1)
    assert r.status == 200 and r.data == b"2024125", r.blocks


@pytest.mark.parametrize("how", ["list one byte over", "encoded block over", "dynamic table references"])
def test_header_block_over_the_limit_gets_431(connect, how):
    c = connect()
    base = w.request_fields("GET", "/ping")
    if how == "list one byte over":
        fields = padded_to(LIMIT + 1, base)
        block = w.block(fields)
        assert len(block) <= LIMIT
    elif how == "encoded block over":
        coded, decoded_size = huffman_bloat(LIMIT + 1)
        block = w.block(base) + b"\x00" + w.string("x-bloat") + w.integer(len(coded), 7, 0x80) + coded
        assert len(block) > LIMIT and w.header_list_size(base) + decoded_size + 39 <= LIMIT
    else:
        # One 4000-byte entry in the dynamic table, then thousands of one-byte references to it.
        entry = ("x-big", "b" * 4000)
        references = LIMIT // (len(entry[0]) + len(entry[1]) + 32) + 1
        block = w.block(base) + w.literal(*entry, index=True) + w.indexed(62) * references
        assert len(block) < 10000
    c.send(w.header_frames(1, block))
    r = c.answer(1)
    assert r.status == 431, r.blocks
    assert r.end_on_headers and r.data == b""
    assert r.names[0] == ":status" and r.names[-1] == "date" and "content-type" not in r.names
    # The connection goes on, and its HPACK state is still in step.
    r = c.get(3, "/ping")
    assert r.status == 200 and r.data == b"2024125"
    assert c.goaway is None


def continuation_request(sid, count):
    """A GET /ping whose header block is spread over HEADERS and `count` CONTINUATION frames."""
    block = w.block(w.request_fields("GET", "/ping"))
    pieces = [block[:1]] + [b""] * (count - 1) + [block[1:]]
    frames = [w.frame(w.HEADERS, w.END_STREAM, sid, pieces[0])]
    for i, piece in enumerate(pieces[1:]):
        frames.append(w.frame(w.CONTINUATION, w.END_HEADERS if i == count - 1 else 0, sid, piece))
    return b"".join(frames)


def test_1280_continuation_frames_are_accepted(connect):
    c = connect()
    c.send(continuation_request(1, 1280))
    r = c.answer(1)
    assert r.status == 200 and r.data == b"2024125"


def test_more_than_1280_continuation_frames_end_the_connection(connect):
    c = connect()
    assert c.get(1).status == 200
    c.send(continuation_request(3, 1281))
    g = c.wait_goaway()
    assert g.code == w.ENHANCE_YOUR_CALM
    assert g.debug == b"too_many_continuations"
    assert g.last_stream >= 1
    assert c.stream(3).blocks == []
    assert c.ends()


# ---------------------------------------------------------------- protocol errors (RFC 9113 section 5.4)

def headers_open(sid=3, method="POST", path="/start"):
    """An open stream whose handler waits for the rest of the body (start reads it)."""
    return w.header_frames(sid, w.block(w.request_fields(method, path)), end_stream=False) + \
        w.frame(w.DATA, 0, sid, b'{"pa')


CONNECTION_ERRORS = [
    # what, bytes after a served request on stream 1, error code(s)
    ("DATA on stream 0", w.frame(w.DATA, 0, 0, b"x"), {w.PROTOCOL_ERROR}),
    ("HEADERS on an even stream", w.header_frames(2, w.block(w.request_fields())), {w.PROTOCOL_ERROR}),
    ("HEADERS on stream 0", w.header_frames(0, w.block(w.request_fields())), {w.PROTOCOL_ERROR}),
    ("a frame over 16384 bytes", w.frame(w.DATA, 0, 3, b"x" * 16385), {w.FRAME_SIZE_ERROR}),
    ("HEADERS over 16384 bytes", w.frame(w.HEADERS, w.END_HEADERS | w.END_STREAM, 3,
                                         w.block(w.request_fields(extra=[("x", "y" * 16400)]))[:16385]),
     {w.FRAME_SIZE_ERROR}),
    ("an unknown frame type over 16384 bytes", w.frame(0x42, 0, 0, b"z" * 16385), {w.FRAME_SIZE_ERROR}),
    ("HPACK index 0", w.header_frames(3, b"\x80"), {w.COMPRESSION_ERROR}),
    ("HPACK index past the tables", w.header_frames(3, w.indexed(70)), {w.COMPRESSION_ERROR}),
    ("HPACK integer overflow", w.header_frames(3, b"\xff\xff\xff\xff\xff\xff\xff"), {w.COMPRESSION_ERROR}),
    ("HPACK string cut short", w.header_frames(3, b"\x00\x05ab"), {w.COMPRESSION_ERROR}),
    ("HPACK Huffman with EOS", w.header_frames(3, b"\x00\x01a\x84\xff\xff\xff\xff"), {w.COMPRESSION_ERROR}),
    ("HPACK table size over ours", w.header_frames(3, w.integer(4097, 5, 0x20)), {w.COMPRESSION_ERROR}),
    ("HPACK table size update after a field",
     w.header_frames(3, w.block(w.request_fields()) + w.integer(0, 5, 0x20)), {w.COMPRESSION_ERROR}),
    ("SETTINGS of 5 bytes", w.frame(w.SETTINGS, 0, 0, b"\x00\x04\x00\x00\x00"), {w.FRAME_SIZE_ERROR}),
    ("SETTINGS ack with payload", w.frame(w.SETTINGS, w.ACK, 0, w.setting(4, 1)), {w.FRAME_SIZE_ERROR}),
    ("SETTINGS on a stream", w.frame(w.SETTINGS, 0, 1, b""), {w.PROTOCOL_ERROR}),
    ("ENABLE_PUSH of 2", w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_ENABLE_PUSH, 2)), {w.PROTOCOL_ERROR}),
    ("INITIAL_WINDOW_SIZE over 2^31-1", w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_INITIAL_WINDOW_SIZE, 1 << 31)),
     {w.FLOW_CONTROL_ERROR}),
    ("MAX_FRAME_SIZE under 16384", w.frame(w.SETTINGS, 0, 0, w.setting(w.SETTINGS_MAX_FRAME_SIZE, 16383)),
     {w.PROTOCOL_ERROR}),
    ("PING of 7 bytes", w.frame(w.PING, 0, 0, b"1234567"), {w.FRAME_SIZE_ERROR}),
    ("PING on a stream", w.frame(w.PING, 0, 1, b"12345678"), {w.PROTOCOL_ERROR}),
    ("WINDOW_UPDATE of 0 on the connection", w.frame(w.WINDOW_UPDATE, 0, 0, w.u32(0)), {w.PROTOCOL_ERROR}),
    ("connection window past 2^31-1", w.frame(w.WINDOW_UPDATE, 0, 0, w.u32(0x7FFFFFFF)), {w.FLOW_CONTROL_ERROR}),
    ("WINDOW_UPDATE of 3 bytes", w.frame(w.WINDOW_UPDATE, 0, 0, b"\x00\x00\x01"), {w.FRAME_SIZE_ERROR}),
    ("RST_STREAM on an idle stream", w.frame(w.RST_STREAM, 0, 5, w.u32(w.CANCEL)), {w.PROTOCOL_ERROR}),
    ("RST_STREAM on stream 0", w.frame(w.RST_STREAM, 0, 0, w.u32(w.CANCEL)), {w.PROTOCOL_ERROR}),
    ("RST_STREAM of 3 bytes", w.frame(w.RST_STREAM, 0, 1, b"\x00\x00\x08"), {w.FRAME_SIZE_ERROR}),
    ("GOAWAY of 7 bytes", w.frame(w.GOAWAY, 0, 0, b"\x00" * 7), {w.FRAME_SIZE_ERROR}),
    ("PUSH_PROMISE from the client", w.frame(w.PUSH_PROMISE, w.END_HEADERS, 1, w.u32(2) + w.block(w.request_fields())),
     {w.PROTOCOL_ERROR}),
    ("CONTINUATION without HEADERS", w.frame(w.CONTINUATION, w.END_HEADERS, 3, w.block(w.request_fields())),
     {w.PROTOCOL_ERROR}),
    ("a PING inside a header block",
     w.frame(w.HEADERS, w.END_STREAM, 3, w.block(w.request_fields())) + w.frame(w.PING, 0, 0, b"12345678"),
     {w.PROTOCOL_ERROR}),
    ("CONTINUATION of another stream",
     w.frame(w.HEADERS, w.END_STREAM, 3, w.block(w.request_fields())) + w.frame(w.CONTINUATION, w.END_HEADERS, 5, b""),
     {w.PROTOCOL_ERROR}),
    ("DATA on an idle stream", w.frame(w.DATA, 0, 7, b"x"), {w.PROTOCOL_ERROR}),
    ("DATA padding longer than the frame", headers_open() + w.frame(w.DATA, w.PADDED, 3, b"\x05abc"),
     {w.PROTOCOL_ERROR}),
    ("HEADERS on a stream already closed", w.header_frames(1, w.block(w.request_fields())),
     {w.PROTOCOL_ERROR, w.STREAM_CLOSED}),
]


@pytest.mark.parametrize("what,sequence,codes", CONNECTION_ERRORS, ids=[r[0] for r in CONNECTION_ERRORS])
def test_connection_errors_end_with_goaway(connect, what, sequence, codes):
    c = connect()
    first = c.get(1)
    assert first.status == 200, what
    c.send(sequence)
    g = c.wait_goaway()
    assert g.code in codes, (what, g, c.describe())
    assert g.last_stream >= 1, g
    assert c.ends(), "the connection stayed open after GOAWAY"


def test_a_first_frame_other_than_settings_is_a_connection_error(connect):
    c = connect(handshake=False)
    c.send(w.PREFACE + w.frame(w.PING, 0, 0, b"12345678"))
    g = c.wait_goaway()
    assert g.code == w.PROTOCOL_ERROR and g.last_stream == 0
    assert c.ends()


def req(*extra, method="GET", path="/ping", authority="127.0.0.1"):
    return w.request_fields(method, path, authority, extra)


STREAM_ERRORS = [
    # what, bytes on stream 3 (stream 1 was served before), RST_STREAM error code
    ("an uppercase field name", w.header_frames(3, w.block(req(("X-Upper", "1")))), w.PROTOCOL_ERROR),
    ("a hop-by-hop field (connection)", w.header_frames(3, w.block(req(("connection", "keep-alive")))), w.PROTOCOL_ERROR),
    ("transfer-encoding", w.header_frames(3, w.block(req(("transfer-encoding", "chunked")))), w.PROTOCOL_ERROR),
    ("te other than trailers", w.header_frames(3, w.block(req(("te", "gzip")))), w.PROTOCOL_ERROR),
    ("no :path", w.header_frames(3, w.block([(":method", "GET"), (":scheme", "http"), (":authority", "127.0.0.1")])),
     w.PROTOCOL_ERROR),
    ("no authority for http", w.header_frames(3, w.block(w.request_fields(authority=None))), w.PROTOCOL_ERROR),
    ("an unknown pseudo-header", w.header_frames(3, w.block(req((":protocol", "x")))), w.PROTOCOL_ERROR),
    ("a response pseudo-header", w.header_frames(3, w.block(req((":status", "200")))), w.PROTOCOL_ERROR),
    ("a pseudo-header after a field", w.header_frames(3, w.block(
        [(":method", "GET"), (":scheme", "http"), ("accept", "*/*"), (":path", "/ping"), (":authority", "127.0.0.1")])),
     w.PROTOCOL_ERROR),
    ("a pseudo-header twice", w.header_frames(3, w.block(req((":path", "/logs")))), w.PROTOCOL_ERROR),
    ("a value with a line feed", w.header_frames(3, w.block(req(("x-a", "b\nc")))), w.PROTOCOL_ERROR),
    ("content-length without the DATA",
     w.header_frames(3, w.block(req(("content-length", "5"), method="POST", path="/start"))), w.PROTOCOL_ERROR),
    ("more DATA than content-length",
     w.header_frames(3, w.block(req(("content-length", "2"), method="POST", path="/start")), end_stream=False) +
     w.frame(w.DATA, w.END_STREAM, 3, b"{}{}"), w.PROTOCOL_ERROR),
    ("less DATA than content-length",
     w.header_frames(3, w.block(req(("content-length", "9"), method="POST", path="/start")), end_stream=False) +
     w.frame(w.DATA, w.END_STREAM, 3, b"{}"), w.PROTOCOL_ERROR),
    ("trailers without END_STREAM", headers_open() + w.header_frames(3, w.block([("x-t", "1")]), end_stream=False),
     w.PROTOCOL_ERROR),
    ("a pseudo-header in trailers", headers_open() + w.header_frames(3, w.block([(":path", "/x")])), w.PROTOCOL_ERROR),
    ("WINDOW_UPDATE of 0 on an open stream", headers_open() + w.frame(w.WINDOW_UPDATE, 0, 3, w.u32(0)),
     w.PROTOCOL_ERROR),
    ("a stream that depends on itself (PRIORITY)",
     headers_open() + w.frame(w.PRIORITY, 0, 3, w.u32(3) + b"\x10"), w.PROTOCOL_ERROR),
    ("a stream that depends on itself (HEADERS)",
     w.frame(w.HEADERS, w.END_HEADERS | w.END_STREAM | w.PRIORITY_FLAG, 3, w.u32(3) + b"\x10" + w.block(req())),
     w.PROTOCOL_ERROR),
    ("PRIORITY of 4 bytes", headers_open() + w.frame(w.PRIORITY, 0, 3, w.u32(1)), w.FRAME_SIZE_ERROR),
]


@pytest.mark.parametrize("what,sequence,code", STREAM_ERRORS, ids=[r[0] for r in STREAM_ERRORS])
def test_stream_errors_reset_only_their_stream(connect, what, sequence, code):
    c = connect()
    assert c.get(1).status == 200
    c.send(sequence)
    c.until(lambda: c.stream(3).reset is not None or c.goaway is not None, "RST_STREAM on stream 3")
    assert c.goaway is None, (what, c.goaway)
    assert c.stream(3).reset == code, (what, c.describe())
    assert c.stream(3).blocks == [], (what, c.stream(3).blocks)
    r = c.get(5)
    assert r.status == 200 and r.data == b"2024125", what
    assert c.goaway is None


# ---------------------------------------------------------------- requests from elsewhere

@pytest.mark.parametrize("authority,extra,refused", [
    ("127.0.0.1", [], False), ("127.0.0.1:47890", [], False), ("localhost", [], False), ("[::1]:47890", [], False),
    ("example.com", [], True), ("127.0.0.2", [], True), ("example.com:47890", [], True),
    (None, [("host", "localhost:47890")], False), (None, [("host", "example.com")], True),
    ("127.0.0.1", [("origin", "null")], True), ("127.0.0.1", [("origin", "http://127.0.0.1:47890")], True),
    ("localhost", [("origin", "https://example.com")], True),
])
def test_foreign_requests_are_refused(connect, authority, extra, refused):
    c = connect()
    r = c.get(1, "/ping", authority=authority, extra=extra)
    if refused:
        assert r.status == 403
        assert r.names == [":status", "content-type", "content-length", "date"]
        assert r.field("content-type") == TEXT and r.field("content-length") == str(len(FOREIGN))
        assert r.data == FOREIGN
    else:
        assert r.status == 200 and r.data == b"2024125"


def test_a_start_from_a_web_page_is_refused(service, connect):
    c = connect()
    body = json.dumps({"path": service.fixture_program("stderr_writer"), "arg": "line:never"}).encode()
    c.request(1, w.request_fields("POST", "/start", extra=[("origin", "http://example.com")]), body=body)
    r = c.answer(1)
    assert r.status == 403 and r.data == FOREIGN


# ---------------------------------------------------------------- real clients

def curl(*args, timeout):
    out = subprocess.run(["curl", "-sS", "--http2-prior-knowledge", "-D", "-", "-o", "/dev/stderr",
                          "-w", "\nversion=%{http_version}", *args],
                         capture_output=True, timeout=timeout)
    assert out.returncode == 0, out.stderr
    head, _, version = out.stdout.rpartition(b"\nversion=")
    assert version == b"2", version
    lines = head.decode("latin-1").strip().split("\r\n")
    status = int(lines[0].split()[1])
    assert lines[0].startswith("HTTP/2 ")
    fields = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
    return status, fields, out.stderr


def nghttp(path, *args, tmp, timeout):
    har = tmp / ("nghttp-%s.har" % uuid.uuid4().hex[:6])
    out = subprocess.run(["nghttp", "--har=%s" % har, *args, URL + path], capture_output=True, timeout=timeout)
    assert out.returncode == 0, out.stderr
    entry = json.loads(har.read_text())["log"]["entries"][0]
    assert entry["request"]["httpVersion"] == "HTTP/2.0"
    fields = [(h["name"], h["value"]) for h in entry["response"]["headers"]]
    return entry["response"]["status"], fields, out.stdout


def check_fields(fields, status, body, content_type, prefix):
    assert [n for n, _ in fields] == prefix + ["content-type", "content-length", "date"], fields
    d = dict(fields)
    assert d["content-type"] == content_type
    assert d["content-length"] == str(len(body))
    assert DATE.fullmatch(d["date"])


def client_cases(service, tag, tmp):
    program = service.fixture_program("stderr_writer")
    start_body = json.dumps({"path": program, "arg": f"line:{tag};sleep:60000"}).encode()
    (tmp / "start.json").write_bytes(start_body)
    (tmp / "empty.json").write_bytes(b"{}")
    # name, method, path, content type, body file, status, answer body (None: checked apart)
    return [
        ("ping", "GET", "/ping", None, None, 200, b"2024125"),
        ("405", "GET", "/PING", None, None, 405, NOT_ALLOWED),
        ("405 PUT", "PUT", "/ping", None, None, 405, NOT_ALLOWED),
        ("415", "POST", "/start", "text/plain", "empty.json", 415, UNSUPPORTED),
        ("400", "POST", "/start", "application/json", "empty.json", 400,
         b"Request body deserialize error: missing field `path` at line 1 column 2"),
        ("start", "POST", "/start", "application/json", "start.json", 200, b""),
        ("logs", "GET", "/logs", None, None, 200, None),
        ("stop", "POST", "/stop", None, None, 200, b""),
    ]


def test_curl_on_every_route(service, tmp_path):
    tag = "curl-" + uuid.uuid4().hex[:8]
    t = patience(service)
    for name, method, path, ctype, body, status, answer in client_cases(service, tag, tmp_path):
        args = ["-X", method]
        if ctype:
            args += ["-H", "content-type: " + ctype]
        if body:
            args += ["--data-binary", "@" + str(tmp_path / body)]
        if name == "logs":
            deadline = time.monotonic() + t
            while True:
                got, fields, data = curl(*args, URL + path, timeout=t)
                if tag.encode() in data or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            assert f"{tag}\n".encode() in data, data
            check_fields(fields, got, data, "text/plain", [])
        else:
            got, fields, data = curl(*args, URL + path, timeout=t)
            assert data == answer, (name, data)
            check_fields(fields, got, data, TEXT, [])
        assert got == status, name
    got, fields, data = curl("-H", "Origin: http://example.com", URL + "/ping", timeout=t)
    assert got == 403 and data == FOREIGN


def test_nghttp_on_every_route(service, tmp_path):
    tag = "nghttp-" + uuid.uuid4().hex[:8]
    t = patience(service)
    for name, method, path, ctype, body, status, answer in client_cases(service, tag, tmp_path):
        args = []
        if method not in ("GET", "POST") or (method == "POST" and not body):
            args += ["-H", ":method: " + method]
        if ctype:
            args += ["-H", "content-type: " + ctype]
        if body:
            args += ["-d", str(tmp_path / body)]
        if name == "logs":
            deadline = time.monotonic() + t
            while True:
                got, fields, data = nghttp(path, *args, tmp=tmp_path, timeout=t)
                if tag.encode() in data or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            assert f"{tag}\n".encode() in data, data
            check_fields(fields, got, data, "text/plain", [":status"])
        else:
            got, fields, data = nghttp(path, *args, tmp=tmp_path, timeout=t)
            assert data == answer, (name, data)
            check_fields(fields, got, data, TEXT, [":status"])
        assert got == status, name
    got, fields, data = nghttp("/ping", "-H", "origin: null", tmp=tmp_path, timeout=t)
    assert got == 403 and data == FOREIGN


def test_h2load_smoke(service):
    out = subprocess.run(["h2load", "-n", "5000", "-c", "4", "-m", "100", URL + "/ping"],
                         capture_output=True, timeout=120 if service.name == "native" else 900)
    text = out.stdout.decode()
    assert out.returncode == 0, text + out.stderr.decode()
    assert re.search(r"^requests: 5000 total, 5000 started, 5000 done, 5000 succeeded, 0 failed, 0 errored, "
                     r"0 timeout$", text, re.M), text
    assert re.search(r"^status codes: 5000 2xx, 0 3xx, 0 4xx, 0 5xx$", text, re.M), text
