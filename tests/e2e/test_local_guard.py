"""Requests a web page could make a browser send are refused before any route sees them."""
import json
import uuid

import pytest

from rawhttp import exchange

REFUSAL = b"Requests from web pages or for other hosts are not accepted"


def send(head: bytes, body: bytes = b""):
    r, reader = exchange(head + b"\r\n" + body)
    reader.sock.close()
    return r


@pytest.mark.parametrize("host,refused", [
    (b"127.0.0.1", False), (b"127.0.0.1:47890", False), (b"localhost", False), (b"LOCALHOST", False),
    (b"[::1]:47890", False), (b"127.0.0.2", True), (b"example.com", True), (b"example.com:47890", True),
    (b"", True),
])
def test_host_field(service, host, refused):
    r = send(b"GET /ping HTTP/1.1\r\nHost: " + host + b"\r\n")
    if refused:
        assert r.status_line == "HTTP/1.1 403 Forbidden"
        assert r.names == ["content-type", "content-length", "date"]
        assert r.field("content-type") == "text/plain; charset=utf-8"
        assert r.body == REFUSAL
    else:
        assert r.status == 200 and r.body == b"2024125"


@pytest.mark.parametrize("origin", [b"null", b"http://127.0.0.1:47890", b"https://example.com"])
def test_any_origin_is_refused(service, origin):
    r = send(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + origin + b"\r\n")
    assert r.status == 403 and r.body == REFUSAL


@pytest.mark.parametrize("request_target,ok", [
    (b"http://127.0.0.1:47890/ping", True), (b"http://localhost/ping", True),
    (b"http://example.com/ping", False), (b"http://evil.test:47890/ping", False),
])
def test_absolute_form_target(service, request_target, ok):
    r = send(b"GET " + request_target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    assert (r.status == 200) == ok, r.raw


def test_no_host_in_http_1_0_is_accepted(service):
    r = send(b"GET /ping HTTP/1.0\r\n")
    assert r.status_line == "HTTP/1.0 200 OK" and r.body == b"2024125"


def test_a_refused_start_launches_nothing_and_logs_nothing(service):
    tag = uuid.uuid4().hex[:8]
    body = json.dumps({"path": service.fixture_program("stderr_writer"), "arg": f"line:{tag}"}).encode()
    head = b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://example.com\r\nContent-Length: %d\r\n" % len(body)
    r = send(head, body)
    assert r.status == 403
    logs = send(b"GET /logs HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    assert tag.encode() not in logs.body
    # The same request without Origin works.
    r = send(b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n" % len(body), body)
    assert r.status == 200 and r.body == b""
    send(b"POST /stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n")
