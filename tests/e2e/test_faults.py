"""Hostile clients and misbehaving children: each leaves the service answering, the slot
consistent, and (natively, where descriptors can be counted) nothing leaked."""
import json
import os
import socket
import struct
import threading
import time
import uuid

import pytest

from rawhttp import connect, exchange, get


def post(path, body=b""):
    r, reader = exchange(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % (path.encode(), len(body)) + body)
    reader.sock.close()
    return r


def start(service, arg):
    body = json.dumps({"path": service.fixture_program("stderr_writer"), "arg": arg}).encode()
    r = post("/start", body)
    # On a loaded machine Wine now and then loses a new process while it initialises, and its
    # CreateProcessW then fails with ERROR_INTERNAL_ERROR. The service reports that faithfully;
    # it is the host's failure, not the one these tests look for, so one more try is allowed.
    if service.name == "wine" and r.body.endswith(b"(os error 1359)"):
        r = post("/start", body)
    return r


def reset(sock):
    """Closes with RST instead of FIN, as a crashing client would."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def open_descriptors(service):
    if service.name != "native":
        return None
    return len(os.listdir(f"/proc/{service.process.pid}/fd"))


def settle(service, baseline, timeout=15.0):
    """Waits until the service holds no more descriptors than before (closing connections
    linger for a moment); returns the last count."""
    deadline = time.monotonic() + timeout
    count = open_descriptors(service)
    while count is not None and count > baseline and time.monotonic() < deadline:
        time.sleep(0.2)
        count = open_descriptors(service)
    return count


def processes_with(tag):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if tag.encode() in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def test_clients_that_vanish_mid_request(service):
    baseline = open_descriptors(service)
    for cut in [b"GET /pi", b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"path\":",
                b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"]:
        for ending in (reset, lambda s: s.close()):
            sock = connect()
            sock.sendall(cut)
            ending(sock)
    # Mid-answer: ask for the log and reset before reading a byte of it. Many of these resets
    # come before the accept; each must cost its own connection only, not a pause of accepting.
    for _ in range(100):
        sock = connect()
        sock.sendall(b"GET /logs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        reset(sock)
    ping, reader = exchange(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout=60)
    reader.sock.close()
    assert ping.body == b"2024125"
    if baseline is not None:
        assert settle(service, baseline) <= baseline


def test_half_closed_client_still_gets_its_answer(service):
    sock = connect()
    sock.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    sock.shutdown(socket.SHUT_WR)
    data = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    sock.close()
    assert data.startswith(b"HTTP/1.1 200 OK\r\n") and data.endswith(b"\r\n\r\n2024125")


@pytest.mark.parametrize("script", ["exit:0", "exit:3", "line:bye;exit:77", "raw:410d0a;exit:1", "raw:4142;crash"])
def test_children_that_end_by_themselves(service, script):
    tag = uuid.uuid4().hex[:8]
    r = start(service, f"line:{tag};{script}")
    assert r.status == 200 and r.body == b""
    deadline = time.monotonic() + 30
    while tag not in get("/logs").body.decode() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert tag in get("/logs").body.decode()
    assert post("/stop").body == b""
    assert post("/stop").body == b""


def test_a_flood_and_one_huge_line(service):
    tag = uuid.uuid4().hex[:8]
    # Wine is about ten times slower; the point is the same at a tenth of the size.
    huge = 50 * 1024 * 1024 if service.name == "native" else 5 * 1024 * 1024
    r = start(service, f"lines:20000:{tag}-flood-;fill:{huge};exit:0")
    assert r.body == b""
    deadline = time.monotonic() + 120
    while True:
        body = get("/logs").body
        if body.endswith(b"x" * 64 + b"\n") or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    entries = body.split(b"\n\n")
    assert entries[-1] == b"x" * huge + b"\n", "the last line is one entry, whole"
    assert entries[-2] == f"{tag}-flood-20000".encode()
    assert len(entries) == 100
    assert get("/ping").body == b"2024125"
    post("/stop")


def test_start_and_stop_races_leave_one_consistent_slot(service):
    baseline = open_descriptors(service)
    tag = uuid.uuid4().hex[:8]
    errors = []

    def client(n):
        try:
            for i in range(6):
                r = start(service, f"pid:{tag}-{n}-{i};sleep:60000") if (n + i) % 3 else post("/stop")
                if r.status != 200 or r.body != b"":
                    errors.append((n, i, r.status, r.body))
        except Exception as e:  # a dropped connection is a failure too
            errors.append((n, repr(e)))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    assert not errors, errors
    assert post("/stop").body == b""
    # Every child the races launched has been ended. Their command lines carry the tag (under
    # Wine too, whose processes are ordinary processes here), so /proc finds any left behind.
    deadline = time.monotonic() + 30
    while processes_with(tag) and time.monotonic() < deadline:
        time.sleep(0.5)
    left = processes_with(tag)
    for pid in left:
        os.kill(pid, 9)
    assert not left, f"children left running outside the slot: {left}"
    if baseline is not None:
        assert settle(service, baseline) <= baseline
