"""HTTP/1 connection behaviour on a raw socket: the exact bytes of every answer, and whether the
connection stays open after them. Each row sends raw request bytes and lists the answers that
must come back, in order, byte for byte (the date only by its form). A row that leaves the
connection open is checked by one more request on it; a closed one by reading to its end, so no
stray byte goes unnoticed."""
import re
import socket
import struct
import subprocess
import threading
import time
from dataclasses import dataclass

import pytest

from rawhttp import (CONTINUE, Reader, connect, matches, read_until_closed, rejection, text_answer)

H = b"Host: 127.0.0.1\r\n"
PING = text_answer(b"2024125")
PING_10 = text_answer(b"2024125", b"HTTP/1.0 200 OK")
PING_10_KEPT = text_answer(b"2024125", b"HTTP/1.0 200 OK", keep_alive_10=True)
NOT_ALLOWED = text_answer(b"HTTP method not allowed", b"HTTP/1.1 405 Method Not Allowed")


def deserialize_error(message: bytes, version=b"HTTP/1.1") -> bytes:
    return text_answer(b"Request body deserialize error: " + message, version + b" 400 Bad Request")


def read_error(reason: bytes) -> bytes:
    return text_answer(b"Request body read error: error reading a body from connection: " + reason,
                       b"HTTP/1.1 400 Bad Request")


NULL_BODY = deserialize_error(b"invalid type: null, expected struct StartParams at line 1 column 4")
EMPTY_BODY = deserialize_error(b"EOF while parsing a value at line 1 column 0")
UNSUPPORTED = text_answer(b"The request's content-type is not supported", b"HTTP/1.1 415 Unsupported Media Type")
BAD, TOO_LONG, TOO_LARGE = rejection(400), rejection(414), rejection(431)


@dataclass
class Row:
    name: str
    send: bytes
    answers: list  # templates, in order; a tuple (template, True) is an answer to HEAD
    open: bool


def ping(extra=b"", version=b"HTTP/1.1", target=b"/ping", method=b"GET") -> bytes:
    return method + b" " + target + b" " + version + b"\r\n" + extra + b"\r\n"


def start(body: bytes, extra=b"", version=b"HTTP/1.1") -> bytes:
    return b"POST /start " + version + b"\r\n" + H + extra + b"Content-Length: %d\r\n\r\n" % len(body) + body


def chunked_start(chunks: bytes, extra=b"") -> bytes:
    return b"POST /start HTTP/1.1\r\n" + H + extra + b"Transfer-Encoding: chunked\r\n\r\n" + chunks


def numbered_fields(n: int) -> bytes:
    return b"".join(b"X-Field-%d: %d\r\n" % (i, i) for i in range(n))


LIMIT = 417792
EXACT_HEAD_PREFIX = b"GET /ping HTTP/1.1\r\n" + H + b"X-Big: "
EXACT_HEAD_PAD = LIMIT - len(EXACT_HEAD_PREFIX) - 4


ROWS = [
    # Persistence (RFC 9112 section 9.3)
    Row("1.1 stays open", ping(H), [PING], True),
    Row("1.1 close", ping(H + b"Connection: close\r\n"), [PING], False),
    Row("1.1 close in a list", ping(H + b"Connection: foo, Close\r\n"), [PING], False),
    Row("1.1 keep-alive", ping(H + b"Connection: keep-alive\r\n"), [PING], True),
    Row("1.0 closes", ping(version=b"HTTP/1.0"), [PING_10], False),
    Row("1.0 with host closes", ping(H, version=b"HTTP/1.0"), [PING_10], False),
    Row("1.0 keep-alive", ping(b"Connection: keep-alive\r\n", version=b"HTTP/1.0"), [PING_10_KEPT], True),
    Row("1.0 Keep-Alive in capitals", ping(b"Connection: Keep-Alive\r\n", version=b"HTTP/1.0"), [PING_10_KEPT], True),
    Row("1.0 keep-alive refused", ping(b"Connection: keep-alive\r\n", version=b"HTTP/1.0", method=b"POST"),
        [text_answer(b"HTTP method not allowed", b"HTTP/1.0 405 Method Not Allowed", keep_alive_10=True)], True),
    Row("1.0 keep-alive and close", ping(b"Connection: keep-alive, close\r\n", version=b"HTTP/1.0"), [PING_10], False),
    Row("1.0 proxy-connection is no connection field", ping(b"Proxy-Connection: keep-alive\r\n", version=b"HTTP/1.0"),
        [PING_10], False),
    Row("upgrade to h2c is ignored",
        ping(H + b"Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: AAMAAABkAAQAAP__\r\n"),
        [PING], True),
    Row("HEAD has no body and no length", ping(H, method=b"HEAD"),
        [(text_answer(b"", b"HTTP/1.1 405 Method Not Allowed", head_request=True), True)], True),
    Row("HEAD in 1.0", ping(version=b"HTTP/1.0", method=b"HEAD"),
        [(text_answer(b"", b"HTTP/1.0 405 Method Not Allowed", head_request=True), True)], False),
    Row("absolute form", ping(H, target=b"http://127.0.0.1:47890/ping"), [PING], True),
    Row("leading empty lines", b"\r\n\r\n" + ping(H), [PING], True),
    # Pipelining: answered one at a time, in order
    Row("three pipelined", ping(H) + ping(H, method=b"POST") + ping(H + b"Connection: close\r\n", target=b"/ping/x?y=1"),
        [PING, NOT_ALLOWED, PING], False),
    Row("unread body is drained", ping(H + b"Content-Length: 5\r\n") + b"hello" + ping(H), [PING, PING], True),
    Row("unread chunked body is drained",
        ping(H + b"Transfer-Encoding: chunked\r\n") + b"5;ext=1\r\nhello\r\n0\r\nX-T: 1\r\n\r\n" + ping(H),
        [PING, PING], True),
    Row("1.0 keep-alive drains the body",
        ping(b"Connection: keep-alive\r\nContent-Length: 3\r\n", version=b"HTTP/1.0") + b"abc" + ping(H),
        [PING_10_KEPT, PING], True),
    Row("empty line after a body", start(b"null") + b"\r\n" + ping(H), [NULL_BODY, PING], True),
    Row("pipelined bodies", start(b"null") + start(b"[]"),
        [NULL_BODY, deserialize_error(b"invalid length 0, expected struct StartParams with 2 elements at line 1 column 2")],
        True),
    # Bodies as start reads them
    Row("content-length body", start(b"null"), [NULL_BODY], True),
    Row("empty body", start(b""), [EMPTY_BODY], True),
    Row("content-length agreeing twice", start(b"null", b"Content-Length: 4\r\n"), [NULL_BODY], True),
    Row("chunked body", chunked_start(b"2\r\nnu\r\n2\r\nll\r\n0\r\n\r\n"), [NULL_BODY], True),
    Row("chunked with extensions and trailers",
        chunked_start(b"2;a=b\r\nnu\r\n2 ; c=\"d; e\"\r\nll\r\n0;last\r\nX-Trailer: y\r\nX-Other: z\r\n\r\n"),
        [NULL_BODY], True),
    Row("chunked after another coding", b"POST /start HTTP/1.1\r\n" + H +
        b"Transfer-Encoding: gzip, chunked\r\n\r\n4\r\nnull\r\n0\r\n\r\n", [NULL_BODY], True),
    Row("malformed chunk size", chunked_start(b"zz\r\nnull\r\n0\r\n\r\n"), [read_error(b"invalid chunked framing")], False),
    Row("chunk longer than its size", chunked_start(b"2\r\nnull\r\n0\r\n\r\n"), [read_error(b"invalid chunked framing")],
        False),
    Row("chunk size line with bare LF", chunked_start(b"4\nnull\r\n0\r\n\r\n"), [read_error(b"invalid chunked framing")],
        False),
    Row("malformed trailer", chunked_start(b"4\r\nnull\r\n0\r\nBad Trailer: x\r\n\r\n"),
        [read_error(b"invalid trailer field")], False),
    Row("malformed chunks nobody reads", ping(H + b"Transfer-Encoding: chunked\r\n") + b"zz\r\n", [PING], False),
    # Framing violations (RFC 9112 section 6)
    Row("transfer-encoding in 1.0", b"POST /start HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nnull\r\n0\r\n\r\n",
        [BAD], False),
    Row("chunked, gzip", ping(H + b"Transfer-Encoding: chunked, gzip\r\n"), [BAD], False),
    Row("gzip only", ping(H + b"Transfer-Encoding: gzip\r\n"), [BAD], False),
    Row("chunked twice", ping(H + b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), [BAD], False),
    Row("chunked, chunked", ping(H + b"Transfer-Encoding: chunked, chunked\r\n"), [BAD], False),
    Row("transfer-encoding and content-length", ping(H + b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"),
        [BAD], False),
    Row("conflicting content-length", start(b"null", b"Content-Length: 5\r\n"), [BAD], False),
    Row("conflicting content-length list", ping(H + b"Content-Length: 4, 5\r\n"), [BAD], False),
    Row("content-length with plus", ping(H + b"Content-Length: +4\r\n"), [BAD], False),
    Row("negative content-length", ping(H + b"Content-Length: -1\r\n"), [BAD], False),
    Row("content-length over 64 bits", ping(H + b"Content-Length: 18446744073709551616\r\n"), [BAD], False),
    Row("empty content-length", ping(H + b"Content-Length:\r\n"), [BAD], False),
    # Heads that cannot be parsed
    Row("HTTP/2.0 request line", b"GET / HTTP/2.0\r\n\r\n", [BAD], False),
    Row("HTTP/1.2", b"GET /ping HTTP/1.2\r\n" + H + b"\r\n", [BAD], False),
    Row("not quite the preface", b"PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n", [BAD], False),
    Row("bad method token", b"G(T /ping HTTP/1.1\r\n\r\n", [BAD], False),
    Row("lower-case version", b"GET /ping http/1.1\r\n\r\n", [BAD], False),
    Row("no version", b"GET /ping\r\n\r\n", [BAD], False),
    Row("two spaces", b"GET  /ping HTTP/1.1\r\n\r\n", [BAD], False),
    Row("bare LF request line", b"GET /ping HTTP/1.1\n\n", [BAD], False),
    Row("bare LF after a field", b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\n\r\n", [BAD], False),
    Row("obs-fold", ping(H + b"X-A: b\r\n c\r\n"), [BAD], False),
    Row("obs-fold after an empty value", ping(H + b"X-A:\r\n\tc\r\n"), [BAD], False),
    Row("space before colon", ping(b"Host : 127.0.0.1\r\n"), [BAD], False),
    Row("whitespace before the first field", ping(b" Host: 127.0.0.1\r\n"), [BAD], False),
    Row("control byte in a value", ping(H + b"X-A: b\x01c\r\n"), [BAD], False),
    Row("NUL in a value", ping(H + b"X-A: b\x00c\r\n"), [BAD], False),
    Row("control byte in the target", ping(H, target=b"/ping\x01"), [BAD], False),
    Row("non-ASCII target", ping(H, target=b"/ping/\xc3\xa9"), [BAD], False),
    # Limits
    Row("100 fields", ping(H + numbered_fields(99)), [PING], True),
    Row("101 fields", ping(H + numbered_fields(100)), [TOO_LARGE], False),
    Row("65534-byte target", ping(H, target=b"/ping/" + b"a" * 65528), [PING], True),
    Row("65535-byte target", ping(H, target=b"/ping/" + b"a" * 65529), [TOO_LONG], False),
    Row("head that fills the buffer exactly", EXACT_HEAD_PREFIX + b"v" * EXACT_HEAD_PAD + b"\r\n\r\n", [PING], True),
    Row("head one byte longer than the buffer", EXACT_HEAD_PREFIX + b"v" * (EXACT_HEAD_PAD + 1) + b"\r\n\r\n",
        [TOO_LARGE], False),
    Row("head that never ends", b"GET /ping HTTP/1.1\r\n" + H + b"X-Big: " + b"v" * LIMIT, [TOO_LARGE], False),
    # Expect: 100-continue, when the client sends its body without waiting
    Row("expect on start", start(b"null", b"Expect: 100-continue\r\n"), [CONTINUE, NULL_BODY], True),
    Row("expect in capitals", start(b"null", b"Expect: 100-CONTINUE\r\n"), [CONTINUE, NULL_BODY], True),
    Row("expect on an empty body", start(b"", b"Expect: 100-continue\r\n"), [EMPTY_BODY], True),
    Row("expect on ping without a body", ping(H + b"Expect: 100-continue\r\n"), [PING], True),
    Row("expect on ping with an unsent body", ping(H + b"Expect: 100-continue\r\nContent-Length: 5\r\n"), [PING], False),
    Row("expect on a refused content type",
        b"POST /start HTTP/1.1\r\n" + H + b"Content-Type: text/plain\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n",
        [UNSUPPORTED], False),
    Row("expect in 1.0", start(b"null", b"Expect: 100-continue\r\n", version=b"HTTP/1.0"),
        [deserialize_error(b"invalid type: null, expected struct StartParams at line 1 column 4", b"HTTP/1.0")], False),
]


def check_answers(reader: Reader, answers, label):
    for i, expected in enumerate(answers):
        template, head = expected if isinstance(expected, tuple) else (expected, False)
        r = reader.response(head_request=head)
        assert matches(template, r.raw), f"{label}: answer {i}:\n{r.raw[:400]!r}\nexpected\n{template[:400]!r}"


def expect_open(reader: Reader, label):
    assert reader.pending == b"", f"{label}: unexpected bytes {reader.pending[:200]!r}"
    reader.sock.sendall(ping(H))
    r = reader.response()
    assert matches(PING, r.raw), f"{label}: the connection did not serve another request: {r.raw!r}"


def expect_closed_after(sock, answers, label):
    data = read_until_closed(sock)
    templates = [a[0] if isinstance(a, tuple) else a for a in answers]
    assert matches(b"".join(templates), data), f"{label}: got\n{data[:600]!r}\nexpected\n{b''.join(templates)[:600]!r}"


@pytest.mark.parametrize("row", ROWS, ids=[r.name for r in ROWS])
def test_raw_exchange(service, row):
    sock = connect()
    try:
        sock.sendall(row.send)
        if row.open:
            reader = Reader(sock)
            check_answers(reader, row.answers, row.name)
            expect_open(reader, row.name)
        else:
            expect_closed_after(sock, row.answers, row.name)
    finally:
        sock.close()


@pytest.mark.parametrize("cuts", [[5], [20], [21], [38], [39], [40], list(range(1, 41))],
                         ids=["method", "request line", "after request line", "in the last field",
                              "before the empty line", "inside the empty line", "byte by byte"])
def test_a_head_in_pieces_is_one_request(service, cuts):
    raw = ping(H + b"Accept: */*\r\n")
    sock = connect()
    try:
        last = 0
        for cut in cuts + [len(raw)]:
            sock.sendall(raw[last:cut])
            last = cut
            time.sleep(0.02)  # let each piece arrive as a read of its own
        reader = Reader(sock)
        check_answers(reader, [PING], f"cuts {cuts}")
        expect_open(reader, f"cuts {cuts}")
    finally:
        sock.close()


def test_expect_100_continue_answers_before_the_body_is_sent(service):
    sock = connect()
    try:
        sock.sendall(b"POST /start HTTP/1.1\r\n" + H + b"Expect: 100-continue\r\nContent-Length: 4\r\n\r\n")
        reader = Reader(sock)
        interim = reader.response()
        assert interim.raw == CONTINUE
        assert reader.pending == b""
        sock.sendall(b"null")
        check_answers(reader, [NULL_BODY], "after 100")
        expect_open(reader, "after 100")
    finally:
        sock.close()


def test_expect_on_ping_gets_the_final_answer_only_and_closes(service):
    sock = connect()
    try:
        sock.sendall(ping(H + b"Expect: 100-continue\r\nContent-Length: 5\r\n"))
        expect_closed_after(sock, [PING], "ping with expect")
    finally:
        sock.close()


def test_http2_prior_knowledge_gets_the_server_settings(service):
    sock = connect()
    try:
        sock.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + b"\x00\x00\x00\x04\x00\x00\x00\x00\x00")
        reader = Reader(sock)
        while len(reader.pending) < 9:
            reader._more()
        length = int.from_bytes(reader.pending[:3], "big")
        frame_type, flags, stream = reader.pending[3], reader.pending[4], struct.unpack(">I", reader.pending[5:9])[0]
        assert (frame_type, flags, stream) == (4, 0, 0), reader.pending[:9]
        while len(reader.pending) < 9 + length:
            reader._more()
        payload = reader.pending[9:9 + length]
        settings = dict(struct.unpack(">HI", payload[i:i + 6]) for i in range(0, length, 6))
        assert length % 6 == 0 and len(settings) == length // 6
        assert settings == {0x4: 1048576, 0x5: 16384, 0x6: 16777216}
    finally:
        sock.close()


def test_a_client_that_leaves_mid_head_costs_nobody_anything(service):
    quitter = connect()
    quitter.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.")
    other = connect()
    try:
        other.sendall(ping(H))
        check_answers(Reader(other), [PING], "while another head is unfinished")
        quitter.shutdown(socket.SHUT_WR)
        assert read_until_closed(quitter) == b"", "a cut-off head must get no answer"
        other.sendall(ping(H))
        check_answers(Reader(other), [PING], "after the cut-off head")
    finally:
        quitter.close()
        other.close()


@pytest.mark.parametrize("request_bytes", [
    start(b'{"path": "x", "arg": "y"}')[:-10],
    ping(H + b"Content-Length: 100\r\n") + b"partial",
    chunked_start(b"4\r\nnu"),
], ids=["start", "ping", "chunked start"])
def test_a_client_that_leaves_mid_body_costs_nobody_anything(service, request_bytes):
    quitter = connect()
    quitter.sendall(request_bytes)
    time.sleep(0.2)
    quitter.close()
    other = connect()
    try:
        other.sendall(ping(H))
        check_answers(Reader(other), [PING], "after a client left mid-body")
    finally:
        other.close()


def test_a_body_cut_short_is_a_read_error(service):
    sock = connect()
    try:
        sock.sendall(start(b"nullnull")[:-4])
        sock.shutdown(socket.SHUT_WR)
        expect_closed_after(sock, [read_error(b"the connection closed before the body ended")], "half-closed body")
    finally:
        sock.close()


def test_concurrent_connections_each_keep_their_order(service):
    failures = []

    def client(n):
        try:
            sock = connect()
            sock.sendall((ping(H) + ping(H, method=b"POST")) * 5 + ping(H + b"Connection: close\r\n"))
            expect_closed_after(sock, [PING, NOT_ALLOWED] * 5 + [PING], f"client {n}")
            sock.close()
        except AssertionError as e:
            failures.append(str(e))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, failures


# Real clients


def curl(*args):
    out = subprocess.run(["curl", "-s", "-S", "--max-time", "60", *args], capture_output=True, timeout=90)
    assert out.returncode == 0, out.stderr
    return out


@pytest.mark.parametrize("flag,status_line", [("--http1.0", b"HTTP/1.0 200 OK"), ("--http1.1", b"HTTP/1.1 200 OK")])
def test_curl_http1_versions(service, flag, status_line):
    out = curl(flag, "-i", "http://127.0.0.1:47890/ping")
    assert matches(text_answer(b"2024125", status_line), out.stdout), out.stdout


def test_curl_expect_100_continue_on_start(service):
    out = curl("-v", "-i", "--expect100-timeout", "60", "-H", "Expect: 100-continue", "-H",
               "Content-Type: application/json", "--data-binary", "null", "http://127.0.0.1:47890/start")
    assert b"< HTTP/1.1 100 Continue" in out.stderr, out.stderr
    final = out.stdout[out.stdout.index(b"HTTP/1.1 400"):]
    assert matches(NULL_BODY, final), out.stdout
    # The interim answer reached curl before the body left it.
    trace = out.stderr.decode(errors="replace")
    assert trace.index("< HTTP/1.1 100 Continue") < trace.index("< HTTP/1.1 400 Bad Request"), trace


def test_h2load_http1_smoke(service):
    out = subprocess.run(["h2load", "--h1", "-n", "2000", "-c", "10", "http://127.0.0.1:47890/ping"],
                         capture_output=True, timeout=300)
    text = out.stdout.decode()
    assert out.returncode == 0, text + out.stderr.decode()
    found = re.search(r"requests: (\d+) total, (\d+) started, (\d+) done, (\d+) succeeded, (\d+) failed, "
                      r"(\d+) errored, (\d+) timeout", text)
    assert found, text
    assert found.groups() == ("2000", "2000", "2000", "2000", "0", "0", "0"), text
    assert re.search(r"status codes: 2000 2xx, 0 3xx, 0 4xx, 0 5xx", text), text
