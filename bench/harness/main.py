"""Runs every benchmark against its reference and writes the results file and the chart.
bench/run builds everything first and then calls this."""
import argparse
import contextlib
import datetime
import json
import os
import platform
import subprocess

import capture_bench
import cycle_bench
import instructions_bench
import memory_bench
import nginx
import ping_bench
import report
from machine import busiest_processes, load_average, logical_processors, raise_open_file_limit
from service import run_service

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCHMARKS = ("ping", "capture", "cycle", "memory", "instructions")
# Below the system's ephemeral range, so no client socket of the memory benchmark holds them.
NGINX_H1_PORT = 27891
NGINX_H2_PORT = 27892
OPEN_FILES = 65536


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the build directory with the service and the fixture")
    parser.add_argument("--refs", required=True, help="the directory with the reference programs")
    parser.add_argument("--results", required=True, help="where latest.md, latest.json and ratios.png go")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--ping-seconds", type=int, default=4)
    parser.add_argument("--cycles", type=int, default=200, help="start+stop cycles in one round")
    parser.add_argument("--only", default=",".join(BENCHMARKS), help="a comma-separated subset of " +
                        ", ".join(BENCHMARKS))
    return parser.parse_args()


def git_revision(directory):
    def git(*args):
        return subprocess.run(["git", "-C", directory, *args], capture_output=True, text=True).stdout.strip()
    dirty = git("status", "--porcelain", "--untracked-files=no", "--", "src", "bench", "CMakeLists.txt")
    return git("rev-parse", "--short", "HEAD") + (" with uncommitted changes in src/ or bench/" if dirty else "")


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def main():
    args = parse_arguments()
    chosen = args.only.split(",")
    service_binary = os.path.join(args.build, "PlivandHelperService")
    fixture = os.path.join(args.build, "tests", "stderr_writer")
    workers = logical_processors()
    open_files = raise_open_file_limit(OPEN_FILES)
    start_load = load_average()
    started = datetime.datetime.now(datetime.timezone.utc)
    print(f"bench: load average {start_load:.2f}; busiest: {'; '.join(busiest_processes())}", flush=True)

    @contextlib.contextmanager
    def nginx_server():
        with nginx.run_nginx(workers, NGINX_H1_PORT, NGINX_H2_PORT) as master:
            yield master

    measures = []
    if "memory" in chosen:
        print("bench: resident memory", flush=True)
        measures += memory_bench.run(lambda: run_service(service_binary), nginx_server, NGINX_H1_PORT,
                                     nginx.worker_processes_pids, max(1, min(args.rounds, 3)))
    needs_service = [b for b in chosen if b in ("ping", "capture", "cycle")]
    if needs_service:
        with run_service(service_binary) as service:
            if "ping" in chosen:
                print("bench: ping against nginx", flush=True)
                with nginx_server() as master:
                    measures += ping_bench.run(
                        "http://127.0.0.1:47890/ping", lambda: [service.pid],
                        {"HTTP/1.1": f"http://127.0.0.1:{NGINX_H1_PORT}/ping",
                         "h2c": f"http://127.0.0.1:{NGINX_H2_PORT}/ping"},
                        lambda: [master.pid, *nginx.worker_processes_pids(master.pid)],
                        args.rounds, args.ping_seconds, 1)
            if "capture" in chosen:
                print("bench: standard-error capture against a raw pipe read", flush=True)
                measures += capture_bench.run(fixture, os.path.join(args.refs, "raw_pipe_reader"), args.rounds)
            if "cycle" in chosen:
                print("bench: start+stop cycle against a bare spawn+kill+wait", flush=True)
                measures += cycle_bench.run(fixture, os.path.join(args.refs, "http_cycle"),
                                            os.path.join(args.refs, "bare_cycle"), args.rounds, args.cycles)

    if "instructions" in chosen:
        print("bench: instructions per ping under callgrind", flush=True)
        measures += instructions_bench.run(service_binary, 1)

    context = {
        "run": f"{started:%Y-%m-%d %H:%M} UTC, commit {git_revision(ROOT)}",
        "machine": f"{cpu_model()}, {workers} logical processors (the service's worker threads and nginx's "
                   f"worker_processes), Linux {platform.release()}, loopback; open-file limit {open_files}",
        "rounds": f"{args.rounds} per benchmark (memory: {max(1, min(args.rounds, 3))}), ping rounds of "
                  f"{args.ping_seconds} s after 1 s of warm-up, {args.cycles} start+stop cycles per round",
        "load average (1 min)": f"{start_load:.2f} at the start, {load_average():.2f} at the end; "
                                "each row shows it at its benchmark's start (the machine is shared)",
    }
    changes_path = os.path.join(args.results, "changes.md")
    changes = open(changes_path).read() if os.path.exists(changes_path) else ""
    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "latest.md"), "w") as f:
        f.write(report.markdown(measures, context, changes))
    with open(os.path.join(args.results, "latest.json"), "w") as f:
        json.dump({"context": context, "measures": [vars(m) for m in measures]}, f, indent=1)
    report.chart(measures, os.path.join(args.results, "ratios.png"))
    print(open(os.path.join(args.results, "latest.md")).read())


if __name__ == "__main__":
    main()
