"""Resident memory (VmRSS) of a freshly started service: idle after one ping, then holding
10,000 idle connections, first with nothing sent on them, then after one ping on each. nginx's
figure (master and workers added up) is shown beside it for information."""
import socket
import time

from machine import load_average, open_descriptors, rss_kib, wait_until
from measure import BELOW, Measure

CONNECTIONS = 10_000
PING = b"GET /ping HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n"
SETTLE_SECONDS = 0.5
IP_BIND_ADDRESS_NO_PORT = 24  # from linux/in.h; Python does not name it


def connect_from(client_address, port):
    """A client socket whose own address is not 127.0.0.1. The 10,000 client ports come from the
    ephemeral range, which holds 47890 too; a client socket on 127.0.0.1:47890 left in TIME_WAIT
    would keep anyone's service from binding its port for a minute. The port is chosen at
    connect, so ports in TIME_WAIT from an earlier round can be taken again."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(30)
    s.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
    s.bind((client_address, 0))
    s.connect(("127.0.0.1", port))
    return s


def ping_all(sockets):
    for s in sockets:
        s.sendall(PING)
    for s in sockets:
        answer = b""
        while not answer.endswith(b"2024125"):
            data = s.recv(4096)
            if not data:
                raise RuntimeError("a connection closed before its answer")
            answer += data


def measure_server(port, pids_of, rss_of, client_address):
    """Returns (idle, connected, pinged) RSS in MiB of the server whose processes pids_of()
    lists; the last two with CONNECTIONS connections open."""
    def descriptors():
        return sum(open_descriptors(pid) for pid in pids_of())

    with connect_from(client_address, port) as first:
        ping_all([first])
    time.sleep(SETTLE_SECONDS)
    idle = rss_of()
    base = descriptors()
    sockets = []
    try:
        for _ in range(CONNECTIONS):
            sockets.append(connect_from(client_address, port))
        if not wait_until(lambda: descriptors() >= base + CONNECTIONS, 60, step=0.1):
            raise RuntimeError(f"the server on {port} did not accept all {CONNECTIONS} connections")
        time.sleep(SETTLE_SECONDS)
        connected = rss_of()
        ping_all(sockets)
        time.sleep(SETTLE_SECONDS)
        pinged = rss_of()
    finally:
        for s in sockets:
            s.close()
    return idle, connected, pinged


def run(start_service, start_nginx, nginx_port, nginx_workers_of, rounds):
    """start_service and start_nginx are context managers yielding the server's process."""
    bench = "resident memory (VmRSS)"
    load = load_average()
    idle = Measure(bench, "idle, after one ping", "MiB", "nginx", BELOW, 8, load_average=load)
    connected = Measure(bench, f"{CONNECTIONS:,} connections, nothing sent", "MiB", "nginx", BELOW, 64,
                        load_average=load)
    pinged = Measure(bench, f"{CONNECTIONS:,} connections, one ping each", "MiB", "nginx", BELOW, 64,
                     load_average=load)
    for r in range(rounds):
        with start_service() as service:
            figures = measure_server(47890, lambda: [service.pid], lambda: rss_kib(service.pid) / 1024,
                                     f"127.0.0.{2 + 2 * r}")
        for measure, value in zip((idle, connected, pinged), figures):
            measure.ours.append(value)
        with start_nginx() as master:
            def nginx_pids():
                return [master.pid, *nginx_workers_of(master.pid)]
            figures = measure_server(nginx_port, nginx_pids, lambda: sum(rss_kib(p) for p in nginx_pids()) / 1024,
                                     f"127.0.0.{3 + 2 * r}")
        for measure, value in zip((idle, connected, pinged), figures):
            measure.reference.append(value)
        print(f"  memory round {r + 1}: service {idle.ours[-1]:.1f} / {connected.ours[-1]:.1f} / "
              f"{pinged.ours[-1]:.1f} MiB, nginx {idle.reference[-1]:.1f} / {connected.reference[-1]:.1f} / "
              f"{pinged.reference[-1]:.1f} MiB", flush=True)
    return [idle, connected, pinged]
