"""The ping route and the 405 every other request gets, as a client sees them on the wire."""
import re
import subprocess

import pytest

from rawhttp import get

DATE = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT")


@pytest.mark.parametrize("path", ["/ping", "/ping/", "/ping/x/y", "/ping?x=1"])
def test_ping_answers_the_fixed_text(service, path):
    r = get(path)
    assert r.status_line == "HTTP/1.1 200 OK"
    assert r.names == ["content-type", "content-length", "date"]
    assert r.field("content-type") == "text/plain; charset=utf-8"
    assert r.field("content-length") == "7"
    assert DATE.fullmatch(r.field("date"))
    assert r.body == b"2024125"


def test_ping_ignores_a_body_of_any_type(service):
    r = get("/ping", extra=b"Content-Type: application/json\r\nContent-Length: 5\r\n\r\n{bad", )
    assert r.status == 200 and r.body == b"2024125"


@pytest.mark.parametrize("method,path", [
    ("GET", "/PING"), ("GET", "//ping"), ("GET", "/pingx"), ("GET", "/p%69ng"), ("GET", "/nothing"),
    ("GET", "/start"), ("POST", "/ping"), ("DELETE", "/stop"), ("PUT", "/ping"), ("OPTIONS", "*"),
])
def test_everything_else_is_method_not_allowed(service, method, path):
    r = get(path, method=method)
    assert r.status_line == "HTTP/1.1 405 Method Not Allowed"
    assert r.names == ["content-type", "content-length", "date"]
    assert r.field("content-type") == "text/plain; charset=utf-8"
    assert r.body == b"HTTP method not allowed"
    assert r.field("content-length") == "23"


def test_head_ping_is_refused_without_a_body(service):
    r = get("/ping", method="HEAD")
    assert r.status_line == "HTTP/1.1 405 Method Not Allowed"
    assert r.names == ["content-type", "date"]
    assert r.body == b""


def test_curl_sees_the_same(service):
    out = subprocess.run(["curl", "-s", "-i", "http://127.0.0.1:47890/ping"], capture_output=True, timeout=30)
    assert out.returncode == 0
    assert out.stdout.startswith(b"HTTP/1.1 200 OK\r\n")
    assert out.stdout.endswith(b"\r\n\r\n2024125")
