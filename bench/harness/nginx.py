"""nginx from Debian as the reference server: the same 7-byte answer as the ping route, run as
the current user from a private directory (config, pid, logs, temp paths), never system-wide."""
import contextlib
import os
import subprocess
import tempfile
import time

from machine import port_in_use, wait_until

CONFIG = """\
worker_processes {workers};
worker_rlimit_nofile {files};
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections {files}; }}
http {{
    access_log off;
    server_tokens off;
    # A benchmark connection lives for the whole round, as it does against the service.
    keepalive_requests 1000000000;
    keepalive_timeout 300s;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    server {{
        listen 127.0.0.1:{h1_port} backlog=4096;
        listen 127.0.0.1:{h2_port} http2 backlog=4096;
        location / {{
            default_type "text/plain; charset=utf-8";
            return 200 "2024125";
        }}
    }}
}}
"""


def worker_processes_pids(master_pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == master_pid:
            children.append(int(entry))
    return children


@contextlib.contextmanager
def run_nginx(workers, h1_port, h2_port, files=20000):
    """Yields the master's process; its workers are found with worker_processes_pids."""
    for port in (h1_port, h2_port):
        if port_in_use(port):
            raise RuntimeError(f"port {port} is taken; nginx needs it")
    with tempfile.TemporaryDirectory(prefix="bench-nginx-") as directory:
        config = os.path.join(directory, "nginx.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(workers=workers, files=files, dir=directory, h1_port=h1_port, h2_port=h2_port))
        master = subprocess.Popen(
            ["nginx", "-p", directory, "-e", os.path.join(directory, "error.log"), "-c", config, "-g", "daemon off;"],
            stdin=subprocess.DEVNULL)
        try:
            ready = wait_until(lambda: port_in_use(h1_port) and port_in_use(h2_port)
                               and len(worker_processes_pids(master.pid)) == workers, 10)
            if not ready or master.poll() is not None:
                with open(os.path.join(directory, "error.log")) as log:
                    raise RuntimeError("nginx did not start: " + log.read())
            yield master
        finally:
            master.terminate()
            master.wait(10)
