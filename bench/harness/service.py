"""The service under test, started from the benchmark's own build on the fixed port 47890.

The port is shared with whoever runs the test suites on this machine: the benchmark waits for
it to be free and never touches a process it did not start."""
import contextlib
import subprocess
import sys
import time

from http_client import KeepAliveClient
from machine import port_in_use, wait_until

PORT = 47890
PORT_WAIT_STEP = 30
# A socket left in TIME_WAIT on the port blocks the bind for up to a minute.
START_ATTEMPTS = 20
START_RETRY_SECONDS = 5


def wait_for_free_port(port=PORT, give_up_after=3600):
    waited = 0
    while port_in_use(port):
        if waited >= give_up_after:
            raise RuntimeError(f"port {port} stayed taken for {waited} s")
        print(f"  port {port} is taken by someone else; waiting {PORT_WAIT_STEP} s", file=sys.stderr, flush=True)
        time.sleep(PORT_WAIT_STEP)
        waited += PORT_WAIT_STEP


def answers_ping():
    try:
        with KeepAliveClient(PORT) as client:
            return client.request("GET", "/ping") == (200, b"2024125")
    except OSError:
        return False


@contextlib.contextmanager
def run_service(binary):
    """Yields the running service's process, once it answers /ping. Another program may take
    the port between the check and the bind; the service then exits, and this tries again."""
    for attempt in range(START_ATTEMPTS):
        if attempt:
            time.sleep(START_RETRY_SECONDS)
        wait_for_free_port()
        process = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if wait_until(lambda: process.poll() is not None or port_in_use(PORT), 10) and process.poll() is None:
            break
        process.kill()
        _, err = process.communicate()
        print(f"  the service did not start ({err.decode(errors='replace').strip()}); retrying",
              file=sys.stderr, flush=True)
    else:
        raise RuntimeError("the service could not take its port")
    try:
        if not wait_until(answers_ping, 10):
            raise RuntimeError("the service does not answer /ping")
        yield process
    finally:
        process.terminate()
        process.wait(10)
        process.stderr.close()
