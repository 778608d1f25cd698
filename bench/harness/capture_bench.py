"""Standard-error capture: a child writes 1,000,000 lines to standard error; the service's rate
of taking them into its log ring (until /logs shows the last one), against the same bytes read
raw from a pipe in 8192-byte reads by a bare C++ reader."""
import subprocess
import time

from http_client import KeepAliveClient, start_body
from machine import load_average
from measure import INFORMATION, RATIO_AT_LEAST, Measure
from service import PORT

LINES = 1_000_000
# The fixture writes PREFIX<n> and a line feed: with 93 bytes of prefix every six-digit line
# (900,000 of them) is exactly 100 bytes; the others are 95 to 101.
PREFIX_LENGTH = 93
POLL_SECONDS = 0.002
GIVE_UP_SECONDS = 120


def prefix(round_number):
    """Each round's lines differ, so the ring's lines from an earlier round cannot end one."""
    tag = f"round{round_number}-"
    return tag + "x" * (PREFIX_LENGTH - len(tag))


def script(round_number):
    return f"lines:{LINES}:{prefix(round_number)}"


def expected_tail(round_number, count=100):
    """The ring's text once the last line is in: the last lines, blank lines between them."""
    return b"\n".join(f"{prefix(round_number)}{n}\n".encode() for n in range(LINES - count + 1, LINES + 1))


def service_round(fixture, round_number):
    """Seconds from the start request until /logs ends with the last line."""
    last_entry = f"{prefix(round_number)}{LINES}\n".encode()
    with KeepAliveClient(PORT) as client:
        began = time.monotonic()
        status, body = client.request("POST", "/start", start_body(fixture, script(round_number)))
        if status != 200 or body:
            raise RuntimeError(f"start failed: {status} {body!r}")
        while True:
            status, logs = client.request("GET", "/logs")
            if logs.endswith(last_entry):
                elapsed = time.monotonic() - began
                break
            if time.monotonic() - began > GIVE_UP_SECONDS:
                raise RuntimeError("the last line never reached the log")
            time.sleep(POLL_SECONDS)
        if logs != expected_tail(round_number):
            raise RuntimeError("the log's last 100 entries are not the child's last 100 lines")
        client.request("POST", "/stop")
    return elapsed


def raw_round(reader, fixture, round_number):
    out = subprocess.run([reader, fixture, script(round_number)], capture_output=True, text=True, check=True).stdout
    lines, _, seconds = out.split()
    if int(lines) != LINES:
        raise RuntimeError(f"the raw reader saw {lines} lines")
    return float(seconds)


def fixture_alone_round(fixture, round_number):
    """The child's own share: building and writing its text to /dev/null."""
    began = time.monotonic()
    subprocess.run([fixture, script(round_number)], stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


def run(fixture, reader, rounds):
    bench = f"stderr capture ({LINES:,} lines of ~100 bytes)"
    load = load_average()
    rate = Measure(bench, "lines per second", "lines/s", "raw pipe read", RATIO_AT_LEAST, 0.5, load_average=load)
    alone = Measure(bench, "fixture alone to /dev/null", "s", "—", INFORMATION, load_average=load,
                    note="the child's own time to build and write its text, inside both sides' figures")
    raw_round(reader, fixture, 0)  # warm-up: page cache, the fixture's first run
    for r in range(rounds):
        order = ["ours", "reference"] if r % 2 == 0 else ["reference", "ours"]
        for side in order:
            seconds = service_round(fixture, r + 1) if side == "ours" else raw_round(reader, fixture, r + 1)
            getattr(rate, side).append(LINES / seconds)
        alone.ours.append(fixture_alone_round(fixture, r + 1))
        print(f"  capture round {r + 1}: {rate.ours[-1]:,.0f} vs {rate.reference[-1]:,.0f} lines/s", flush=True)
    return [rate, alone]
