"""Instructions the service executes per kept-alive HTTP/1.1 ping, counted by callgrind: the
same count on a busy machine as on a quiet one, so it shows what a change of the request path
saves when the timings are too noisy to. Two runs with different request counts; the difference
leaves out start-up and shut-down."""
import glob
import os
import subprocess
import tempfile

from http_client import KeepAliveClient
from machine import load_average, wait_until
from measure import INFORMATION, Measure
from service import PORT, answers_ping, wait_for_free_port

SMALL, LARGE = 1000, 4000


def counted_run(binary, requests, directory):
    wait_for_free_port()
    out = os.path.join(directory, f"callgrind.{requests}")
    process = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_until(answers_ping, 60, step=0.2):
            raise RuntimeError("the service under callgrind does not answer")
        with KeepAliveClient(PORT) as client:
            for _ in range(requests):
                if client.request("GET", "/ping") != (200, b"2024125"):
                    raise RuntimeError("a ping failed under callgrind")
    finally:
        process.terminate()
        process.wait(60)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in the callgrind output")


def run(binary, rounds):
    measure = Measure("ping HTTP/1.1, one connection, under callgrind", "instructions per request",
                      "instr", "—", INFORMATION, load_average=load_average(),
                      note=f"({SMALL + LARGE} − {SMALL} requests) difference; the service's user-space "
                           "instructions, the kernel's not counted")
    with tempfile.TemporaryDirectory(prefix="bench-callgrind-") as directory:
        for _ in range(rounds):
            small = counted_run(binary, SMALL, directory)
            large = counted_run(binary, SMALL + LARGE, directory)
            measure.ours.append((large - small) / LARGE)
            print(f"  instructions per ping: {measure.ours[-1]:.0f}", flush=True)
    return [measure]
