"""The ping route's throughput and latency under h2load, against nginx serving the same answer:
HTTP/1.1 keep-alive with 50 connections, and h2c with 50 connections of 10 streams each."""
import os
import re
import subprocess
import tempfile

from machine import cpu_seconds, load_average
from measure import INFORMATION, RATIO_AT_LEAST, RATIO_AT_MOST, Measure
from stats import percentile

CONNECTIONS = 50
H2_STREAMS = 10
PROTOCOLS = {
    "HTTP/1.1": ["--h1", "-c", str(CONNECTIONS)],
    "h2c": ["-c", str(CONNECTIONS), "-m", str(H2_STREAMS)],
}


def h2load(url, protocol_args, seconds, log_path=None):
    """Returns h2load's output after checking that every request it made succeeded."""
    log = ["--log-file", log_path] if log_path else []
    run = subprocess.run(["h2load", *protocol_args, "-D", str(seconds), *log, url],
                         capture_output=True, text=True, timeout=seconds + 60)
    counts = re.search(r"requests: (\d+) total, \d+ started, (\d+) done, (\d+) succeeded", run.stdout)
    if run.returncode != 0 or not counts or counts.group(2) != counts.group(3):
        raise RuntimeError(f"h2load against {url} failed:\n{run.stdout}\n{run.stderr}")
    return run.stdout


def h2load_round(url, protocol_args, seconds, warm_up_seconds, server_pids):
    """One timed h2load run after a warm-up run; returns requests per second, the p50 and p99 of
    the requests' times in milliseconds (from h2load's per-request log) and the server's CPU
    time per request in microseconds (all its processes and threads, user and system)."""
    h2load(url, protocol_args, warm_up_seconds)
    with tempfile.NamedTemporaryFile(prefix="bench-h2load-", suffix=".log") as log:
        cpu_before = cpu_seconds(server_pids())
        output = h2load(url, protocol_args, seconds, log.name)
        cpu = cpu_seconds(server_pids()) - cpu_before
        finished = re.search(r"finished in [\d.]+\w*, ([\d.]+) req/s", output)
        done = int(re.search(r"requests: \d+ total, \d+ started, (\d+) done", output).group(1))
        times = []
        unfinished = 0
        with open(log.name) as f:
            for line in f:
                _, status, micros = line.split("\t")
                # Status 0: a stream still open when the clients were stopped at the end.
                if status == "0":
                    unfinished += 1
                    continue
                if status != "200":
                    raise RuntimeError(f"h2load against {url} saw status {status}")
                times.append(int(micros) / 1000.0)
        if unfinished > len(times) // 100:
            raise RuntimeError(f"h2load against {url} left {unfinished} requests unanswered")
    times.sort()
    return float(finished.group(1)), percentile(times, 0.50), percentile(times, 0.99), cpu / done * 1e6


def run(service_url, service_pids, nginx_urls, nginx_pids, rounds, seconds, warm_up_seconds):
    """nginx_urls maps each protocol to nginx's address for it; *_pids list each server's
    processes. Rounds alternate the two servers, and which goes first, so neither always runs
    on a warmer or quieter machine."""
    measures = []
    for protocol, args in PROTOCOLS.items():
        bench = f"ping {protocol} ({' '.join(args)})"
        load = load_average()
        throughput = Measure(bench, "throughput", "req/s", "nginx", RATIO_AT_LEAST, 1.0, load_average=load)
        p50 = Measure(bench, "latency p50", "ms", "nginx", INFORMATION, load_average=load)
        p99 = Measure(bench, "latency p99", "ms", "nginx", RATIO_AT_MOST, 1.0, load_average=load)
        cpu = Measure(bench, "server CPU per request", "µs", "nginx", INFORMATION, load_average=load,
                      note="user+system time of the server's processes during the timed run, over its requests; "
                           "h2load and the server share the same two processors")
        for r in range(rounds):
            order = [("ours", service_url, service_pids), ("reference", nginx_urls[protocol], nginx_pids)]
            if r % 2:
                order.reverse()
            for side, url, pids in order:
                figures = h2load_round(url, args, seconds, warm_up_seconds, pids)
                for measure, value in zip((throughput, p50, p99, cpu), figures):
                    getattr(measure, side).append(value)
            print(f"  {bench} round {r + 1}: {throughput.ours[-1]:.0f} vs {throughput.reference[-1]:.0f} req/s, "
                  f"p99 {p99.ours[-1]:.2f} vs {p99.reference[-1]:.2f} ms", flush=True)
        measures += [throughput, p50, p99, cpu]
    return measures
