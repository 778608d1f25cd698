"""The start, stop and logs routes and the exact refusals, end to end on a socket."""
import json
import time
import uuid

import pytest

from rawhttp import exchange, get


def post(path, body=b"", content_type="application/json", extra=b""):
    head = f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n".encode()
    if content_type is not None:
        head += f"Content-Type: {content_type}\r\n".encode()
    response, reader = exchange(head + extra + b"\r\n" + body)
    reader.sock.close()
    return response


def start(program, arg, path="/start"):
    return post(path, json.dumps({"path": program, "arg": arg}).encode())


def logs_text() -> str:
    r = get("/logs")
    assert r.status == 200 and r.field("content-type") == "text/plain"
    return r.body.decode()


def wait_for_log(needle, timeout=30.0) -> str:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = logs_text()
        if needle in text:
            return text
        time.sleep(0.1)
    raise AssertionError(f"{needle!r} never reached the log:\n{logs_text()}")


def expect_text(r, status, body):
    assert r.status == status, r.raw
    assert r.names == ["content-type", "content-length", "date"], r.names
    assert r.field("content-type") == "text/plain; charset=utf-8"
    assert r.body == body.encode(), r.body


@pytest.mark.parametrize("body,content_type", [(b"", None), (b"{nonsense", "text/plain"), (b"x" * 1000, None)])
def test_stop_answers_200_empty_whatever_the_body(service, body, content_type):
    expect_text(post("/stop", body, content_type), 200, "")
    expect_text(post("/stop/again", body, content_type), 200, "")


def test_logs_is_plain_text(service):
    r = get("/logs")
    assert r.status_line == "HTTP/1.1 200 OK"
    assert r.names == ["content-type", "content-length", "date"]
    assert r.field("content-type") == "text/plain"


def test_started_child_lines_reach_the_log_in_order(service):
    tag = uuid.uuid4().hex[:8]
    program = service.fixture_program("stderr_writer")
    r = start(program, f"line:{tag} one;line:{tag} two;out:{tag} stdout;line:{tag} three;sleep:60000")
    expect_text(r, 200, "")
    text = wait_for_log(f"{tag} three")
    assert f"{tag} one\n\n{tag} two\n\n{tag} three\n" in text
    assert "stdout" not in text
    expect_text(post("/stop"), 200, "")


def test_start_ends_the_running_child_and_keeps_its_lines(service):
    tag = uuid.uuid4().hex[:8]
    program = service.fixture_program("stderr_writer")
    expect_text(start(program, f"line:{tag} first;sleep:60000"), 200, "")
    wait_for_log(f"{tag} first")
    expect_text(start(program, f"line:{tag} second;sleep:60000", path="/start/anything"), 200, "")
    text = wait_for_log(f"{tag} second")
    assert text.index(f"{tag} first") < text.index(f"{tag} second")
    expect_text(post("/stop"), 200, "")


def test_a_failed_launch_answers_200_with_its_text_and_logs_it(service):
    missing = service.fixture_program("no_such_program_" + uuid.uuid4().hex[:6])
    r = start(missing, "x")
    assert r.status == 200
    text = r.body.decode()
    assert text.endswith(")") and "(os error " in text, text
    assert logs_text().endswith(text + "\n")


def test_a_bare_name_nowhere_is_not_found(service):
    r = start("no-such-program-" + uuid.uuid4().hex[:6], "x")
    expected = "program not found" if service.name == "wine" else None
    if expected:
        expect_text(r, 200, expected)
    else:
        assert r.status == 200 and "(os error " in r.body.decode()


def test_ten_megabyte_body_with_a_long_extra_member(service):
    program = service.fixture_program("stderr_writer")
    tag = uuid.uuid4().hex[:8]
    body = b'{"pad":"' + b"x" * (10 * 1024 * 1024) + b'","path":' + json.dumps(program).encode() + \
        b',"arg":"line:' + tag.encode() + b' big"}'
    expect_text(post("/start", body, content_type=None), 200, "")
    wait_for_log(f"{tag} big")
    expect_text(post("/stop"), 200, "")


@pytest.mark.parametrize("content_type", [
    "text/plain", "*/*", "", "application/json ; charset=utf-8", "application/vnd.x+json", "application/jsonx",
])
def test_start_refuses_other_content_types(service, content_type):
    expect_text(post("/start", b"{}", content_type), 415, "The request's content-type is not supported")


@pytest.mark.parametrize("content_type", ["Application/JSON; charset=utf-8", "application/json+x", None])
def test_start_accepts_json_content_types(service, content_type):
    # An empty object is read and decoded: the refusal is about the body, not the type.
    expect_text(post("/start", b"{}", content_type), 400,
                "Request body deserialize error: missing field `path` at line 1 column 2")


@pytest.mark.parametrize("body,message", [
    (b"", "EOF while parsing a value at line 1 column 0"),
    (b'{"path":"x"}', "missing field `arg` at line 1 column 12"),
    (b'{"path":1,"arg":"a"}', "invalid type: integer `1`, expected a string at line 1 column 9"),
    (b'["x"]', "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"),
    (b'{\n"path":"x",\n"path":"y"}', "duplicate field `path` at line 3 column 6"),
    (b'{"path":"p","arg":"a"}x', "trailing characters at line 1 column 23"),
    (b"null", "invalid type: null, expected struct StartParams at line 1 column 4"),
])
def test_start_bodies_that_do_not_decode(service, body, message):
    expect_text(post("/start", body, content_type=None), 400, "Request body deserialize error: " + message)


def test_start_body_cut_short_is_a_read_error(service):
    raw = b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"
    sock_response, reader = exchange(raw + b"zzz-not-a-chunk\r\n")
    r = sock_response
    assert r.status == 400
    assert r.body.startswith(b"Request body read error: error reading a body from connection: "), r.body
    reader.sock.close()
