"""Load, bounded in count and time, against the native service: many connections open at once,
a million requests over each protocol, and a hundred HTTP/2 streams driving the process slot at
once. Each leaves the service answering and its descriptors back where they were; memory is
given back after a burst of connections, and does not grow from one round of load to the next.
Slow, so it runs only when PLIVAND_LOAD=1 (the test command sets it for the plain native build,
not for the sanitized one or Wine)."""
import json
import os
import re
import resource
import socket
import subprocess
import sys
import time
import uuid
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "h2"))

from lib_client import LibClient  # noqa: E402
from rawhttp import HOST, PORT, exchange, get  # noqa: E402

CONNECTIONS = 10_000
REQUESTS = 1_000_000
STREAMS = 100
# What the allocator may still settle between two equal rounds of load (up to 1.2 MB seen with
# h2c). A leak of 500 bytes per connection, or of 10 bytes per request, grows more than this
# in one round.
GROWTH_SLACK_KB = 4 * 1024

pytestmark = pytest.mark.skipif(os.environ.get("PLIVAND_LOAD") != "1", reason="load runs only with PLIVAND_LOAD=1")


@pytest.fixture
def native(service):
    if service.name != "native":
        pytest.skip("load is measured on the native build")
    return service


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def resident_kb(pid):
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmRSS:\s+(\d+) kB", status, re.M).group(1))


def settled(pid, baseline_fds, timeout=30.0):
    """Waits until closing connections are gone from the service; returns its descriptor count."""
    deadline = time.monotonic() + timeout
    while descriptors(pid) > baseline_fds and time.monotonic() < deadline:
        time.sleep(0.2)
    return descriptors(pid)


def ping_ok():
    return get("/ping").body == b"2024125"


def warmed_baseline(pid):
    # A first small burst lets every worker thread reach its steady state, so the baseline is
    # the idle level of a service that has served, not of one that never did.
    subprocess.run(["h2load", "-n", "2000", "-c", "10", "-m", "10", f"http://{HOST}:{PORT}/ping"],
                   capture_output=True, timeout=120, check=True)
    subprocess.run(["h2load", "--h1", "-n", "2000", "-c", "10", f"http://{HOST}:{PORT}/ping"],
                   capture_output=True, timeout=120, check=True)
    time.sleep(0.5)
    return descriptors(pid), resident_kb(pid)


def raise_descriptor_limit(pid, want):
    """Both ends hold one descriptor per connection; the hard limit is the machine's to give."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    assert hard == resource.RLIM_INFINITY or hard >= want, f"the hard descriptor limit {hard} is below {want}"
    resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (want, hard))


def hold_connections(pid, baseline_fds):
    """Opens CONNECTIONS at once, checks that ping is answered meanwhile (on a new connection and
    on some of the held ones), closes them all; returns the resident size while they were open."""
    held = []
    try:
        for i in range(CONNECTIONS):
            sock = socket.create_connection((HOST, PORT), timeout=30)
            held.append(sock)
            if i % 1000 == 999:
                sock.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        deadline = time.monotonic() + 60
        while descriptors(pid) < baseline_fds + CONNECTIONS and time.monotonic() < deadline:
            time.sleep(0.2)
        assert descriptors(pid) >= baseline_fds + CONNECTIONS, "the service did not take every connection"
        assert ping_ok(), "ping not answered with every connection open"
        for sock in held[999::1000]:
            assert sock.recv(4096).startswith(b"HTTP/1.1 200 OK\r\n")
        return resident_kb(pid)
    finally:
        for sock in held:
            sock.close()


def test_ten_thousand_open_connections(native):
    pid = native.process.pid
    raise_descriptor_limit(pid, CONNECTIONS + 2048)
    fds, idle = warmed_baseline(pid)
    # Two bursts: the first shows how much is given back, the second that nothing piles up.
    sizes = []
    for _ in range(2):
        loaded = hold_connections(pid, fds)
        assert settled(pid, fds) <= fds
        assert ping_ok()
        sizes.append((loaded, resident_kb(pid)))
    print(f"resident: idle {idle} kB; with {CONNECTIONS} connections, then after: {sizes}")
    (loaded, after), (_, again) = sizes
    assert after - idle <= (loaded - idle) * 2 // 3, "the memory of the closed connections stayed in use"
    assert again <= after + GROWTH_SLACK_KB, "memory grew with the second burst"


H2LOAD_DONE = re.compile(r"^requests: (\d+) total, (\d+) started, (\d+) done, (\d+) succeeded, (\d+) failed, "
                         r"(\d+) errored, (\d+) timeout$", re.M)
H2LOAD_CODES = re.compile(r"^status codes: (\d+) 2xx, (\d+) 3xx, (\d+) 4xx, (\d+) 5xx$", re.M)


def h2load_pings(count, options):
    out = subprocess.run(["h2load", "-n", str(count), *options, f"http://{HOST}:{PORT}/ping"],
                         capture_output=True, timeout=900)
    text = out.stdout.decode()
    assert out.returncode == 0, text + out.stderr.decode()
    done = H2LOAD_DONE.search(text)
    assert done, text
    assert done.groups() == (str(count),) * 4 + ("0",) * 3, text
    assert H2LOAD_CODES.search(text).groups() == (str(count), "0", "0", "0"), text


@pytest.mark.parametrize("protocol,options", [("http/1.1", ["--h1", "-c", "50"]),
                                              ("h2c", ["-c", "50", "-m", "10"])])
def test_a_million_pings_without_an_error(native, protocol, options):
    pid = native.process.pid
    fds, _ = warmed_baseline(pid)
    h2load_pings(REQUESTS, options)
    assert settled(pid, fds) <= fds
    # The allocator settles during the first million (spread over the worker threads' heaps);
    # from then on a leak shows as growth from one equal round to the next.
    sizes = [resident_kb(pid)]
    for _ in range(2):
        h2load_pings(REQUESTS // 2, options)
        assert settled(pid, fds) <= fds
        sizes.append(resident_kb(pid))
    print(f"{protocol}: resident after {REQUESTS} requests, then after two rounds of {REQUESTS // 2}: {sizes} kB")
    assert sizes[2] <= sizes[1] + GROWTH_SLACK_KB, "memory grew from one round to the next"


def children_tagged(tag):
    """Processes whose command line carries the tag: the fixture children of this test."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if tag.encode() in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def test_a_hundred_streams_drive_the_slot_at_once(native):
    pid = native.process.pid
    fds, _ = warmed_baseline(pid)
    tag = uuid.uuid4().hex[:8]
    program = native.fixture_program("stderr_writer")
    client = LibClient(120)
    try:
        streams = []
        for n in range(STREAMS):
            kind = ("start", "stop", "logs")[n % 3]
            if kind == "start":
                body = json.dumps({"path": program, "arg": f"line:{tag}-{n};sleep:60000"}).encode()
                sid = client.request("POST", "/start", body, extra=[("content-type", "application/json")])
            elif kind == "stop":
                sid = client.request("POST", "/stop")
            else:
                sid = client.request("GET", "/logs")
            streams.append((kind, sid))
        for kind, sid in streams:
            fields, body = client.answer(sid)
            assert dict(fields)[":status"] == "200", (kind, fields)
            if kind != "logs":
                assert body == b"", (kind, body)
        # One slot: after the storm at most one tagged child runs, and a stop ends it.
        assert len(children_tagged(tag)) <= 1
        fields, body = client.answer(client.request("POST", "/stop"))
        assert body == b""
        deadline = time.monotonic() + 30
        while children_tagged(tag) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert children_tagged(tag) == []
        logs = client.answer(client.request("GET", "/logs"))[1]
        assert len(logs.split(b"\n\n")) <= 100
    finally:
        client.sock.close()
    assert settled(pid, fds) <= fds
    assert ping_ok()


def test_the_service_answers_through_a_connection_storm(native):
    """Connections opened and dropped as fast as the client can, with and without a request:
    the accept loop keeps going and nothing is left behind."""
    pid = native.process.pid
    fds, _ = warmed_baseline(pid)
    for i in range(5000):
        sock = socket.create_connection((HOST, PORT), timeout=30)
        if i % 2:
            sock.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        sock.close()
    reply, reader = exchange(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout=30)
    reader.sock.close()
    assert reply.body == b"2024125"
    assert settled(pid, fds) <= fds
