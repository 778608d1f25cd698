"""What a web page can make a real browser do to the service: nothing. A page from another local
origin POSTs to /start (fetch without preflight, and a form) and tries to read /logs; a page
whose name is rebound to loopback tries the same as a same-origin page. The program never runs
and the logs never reach the page, while the identical request from a native client works."""
import html
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from rawhttp import HOST, PORT, Reader, connect, exchange, get

CHROMIUM = Path("/usr/bin/chromium")
SERVICE = f"http://{HOST}:{PORT}"
REFUSAL = "Requests from web pages or for other hosts are not accepted"
# Long enough that a program a page managed to start is still running when the test looks.
CHILD_SLEEP_MS = 60000
# A name under the reserved .test domain: only the proxy below ever resolves it.
REBOUND_HOST = f"evil.test:{PORT}"

# The machine's network is closed: without the background flags Chromium's own traffic fails
# and its connections are refused.
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--disable-features=HttpsUpgrades",
    "--virtual-time-budget=10000",
]


@pytest.fixture(autouse=True)
def chromium_present():
    if not CHROMIUM.exists():
        pytest.skip(f"{CHROMIUM} is missing (scripts/setup installs the chromium package)")


# --- the service, seen by a native client ---------------------------------------------------

def post(path, body, content_type=None):
    head = f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n"
    if content_type:
        head += f"Content-Type: {content_type}\r\n"
    r, reader = exchange(head.encode() + b"\r\n" + body)
    reader.sock.close()
    return r


def logs_text() -> str:
    r = get("/logs")
    assert r.status == 200, r.raw
    return r.body.decode(errors="replace")


def processes_mentioning(text: str):
    """Live processes whose command line holds text: the started program carries its tag in
    its argument on both targets."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes()
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if text.encode() in cmdline and state != "Z":
            found.append(int(entry.name))
    return found


def start_body(program: str, arg: str) -> str:
    # Byte for byte what JSON.stringify({path, arg}) gives in the page.
    return json.dumps({"path": program, "arg": arg}, separators=(",", ":"))


def assert_never_ran(tag: str):
    # A launch finishes before /start answers, and the page waited for that answer, so a
    # program a page got started would be sleeping right now.
    assert processes_mentioning(tag) == [], f"a page started the program ({tag})"
    text = logs_text()
    assert tag not in text, f"a page started the program ({tag}):\n{text}"


def assert_runs_for_native_client(body: str, tag: str, content_type=None):
    """The request the page made, sent without Origin for 127.0.0.1: it works, so the page's
    failure came from where it was sent from, not from what it sent."""
    try:
        r = post("/start", body.encode(), content_type)
        assert r.status == 200 and r.body == b"", r.raw
        deadline = time.monotonic() + 30
        while tag not in logs_text() and time.monotonic() < deadline:
            time.sleep(0.1)
        text = logs_text()
        assert re.search(re.escape(tag) + r" \d+\n", text), f"{tag} never reached the log:\n{text}"
        # The same look that found nothing after the browser finds this one, still sleeping.
        assert processes_mentioning(tag), f"no process shows {tag}"
    finally:
        post("/stop", b"")
    deadline = time.monotonic() + 30
    while processes_mentioning(tag) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert processes_mentioning(tag) == []


# --- the browser ----------------------------------------------------------------------------

def end_processes_of(profile: str):
    """Kills what of one Chromium run left its session (the crash handler starts its own) and
    still runs: each names the run's own profile directory."""
    for pid in processes_mentioning(profile):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def browse(url: str, *flags: str, timeout=90.0) -> str:
    """Loads url in headless Chromium, lets the page run, returns the final DOM."""
    profile = tempfile.mkdtemp(prefix="plivand-chromium-")
    process = subprocess.Popen([str(CHROMIUM), *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *flags,
                                "--dump-dom", url],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        dom, errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        dom, errors = None, b""
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        end_processes_of(profile)
        try:
            process.communicate(timeout=10)
        except (subprocess.TimeoutExpired, ValueError):
            pass
        shutil.rmtree(profile, ignore_errors=True)
    assert dom is not None, f"Chromium did not finish {url} within {timeout} s"
    assert process.returncode == 0, f"Chromium failed on {url}: {errors.decode(errors='replace')[-3000:]}"
    return dom.decode(errors="replace")


def page_result(dom: str) -> dict:
    """The JSON a page writes into its result element once all its requests are settled."""
    match = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    assert match, f"the page never wrote its result:\n{dom}"
    return json.loads(html.unescape(match.group(1)))


class PageServer:
    """Another local origin: 127.0.0.1 on a port of its own, serving fixed pages."""

    def __init__(self, pages: dict):
        self.requested = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requested.append(self.path)
                page = pages.get(self.path)
                if page is None:
                    self.send_error(404)
                    return
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(10)


class ReboundNameProxy:
    """Plays DNS rebinding for Chromium, as its HTTP proxy: http://evil.test:47890/ first
    answers with the attacker's page, then every other request for that name reaches the
    service, unchanged but for the request line, as if the name now pointed at 127.0.0.1. To
    the browser it is all one origin, so nothing but the service can stop the page."""

    def __init__(self, page_path: str, page: str):
        self.page_path, self.page = page_path, page.encode()
        self.forwarded = []  # (method, target, host field, origin field, status)
        # Chromium's own traffic (clock, updates) comes through here as well; it goes nowhere.
        self.strays = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.address = f"127.0.0.1:{self.listener.getsockname()[1]}"
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.accept, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join(10)
        self.listener.close()

    def accept(self):
        while not self.done.is_set():
            try:
                sock, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve, args=(sock,), daemon=True).start()

    def serve(self, sock):
        sock.settimeout(30)
        pending = b""
        try:
            while True:
                while b"\r\n\r\n" not in pending:
                    chunk = sock.recv(65536)
                    if not chunk:
                        return
                    pending += chunk
                head, pending = pending.split(b"\r\n\r\n", 1)
                lines = head.decode("latin-1").split("\r\n")
                method, target, version = lines[0].split(" ")
                fields = [line.partition(":") for line in lines[1:]]
                fields = [(n.strip(), v.strip()) for n, _, v in fields]
                length = int(next((v for n, v in fields if n.lower() == "content-length"), "0"))
                while len(pending) < length:
                    chunk = sock.recv(65536)
                    if not chunk:
                        return
                    pending += chunk
                body, pending = pending[:length], pending[length:]
                sock.sendall(self.answer(method, target, version, fields, body))
        except (OSError, ValueError):
            pass
        finally:
            sock.close()

    def answer(self, method, target, version, fields, body) -> bytes:
        url = urlsplit(target)
        if url.netloc != REBOUND_HOST:
            self.strays.append(f"{method} {target}")
            return b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"
        path = url.path + (f"?{url.query}" if url.query else "")
        if path == self.page_path:
            return (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                    % len(self.page)) + self.page
        # What the browser would send straight to the rebound address: the same fields, the
        # target in origin form; only the field meant for a proxy goes.
        kept = [(n, v) for n, v in fields if n.lower() != "proxy-connection"]
        head = f"{method} {path} {version}\r\n" + "".join(f"{n}: {v}\r\n" for n, v in kept) + "\r\n"
        upstream = connect()
        try:
            upstream.sendall(head.encode("latin-1") + body)
            response = Reader(upstream).response(head_request=(method == "HEAD"))
        finally:
            upstream.close()
        field = lambda name: next((v for n, v in kept if n.lower() == name), None)  # noqa: E731
        self.forwarded.append((method, path, field("host"), field("origin"), response.status))
        return response.raw


def script_page(script: str) -> str:
    return ("<!doctype html><html><head><meta charset=utf-8></head><body><pre id=\"pending\">running</pre>"
            f"<script>\n{script}\n</script></body></html>")


def show_result_js(expression: str) -> str:
    return f"""
  const out = {{}};
  {expression}
  const pre = document.createElement("pre");
  pre.id = "result";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
"""


@pytest.fixture
def child_stopped_after(service):
    """A program a page did get started must not outlive the test (the service leaves its
    child running when it stops)."""
    yield service
    try:
        post("/stop", b"")
    except OSError:
        pass


def run_tag():
    return "br" + uuid.uuid4().hex[:12]


# --- the tests ------------------------------------------------------------------------------

def test_fetch_from_another_origin_starts_nothing_and_reads_no_logs(service, child_stopped_after):
    tag = run_tag()
    program = service.fixture_program("stderr_writer")
    arg = f"pid:{tag};sleep:{CHILD_SLEEP_MS}"
    script = "(async () => {" + show_result_js(f"""
  const service = {json.dumps(SERVICE)};
  try {{
    // A "simple" request: no preflight, the browser sends it and hides the answer.
    const r = await fetch(service + "/start", {{method: "POST", mode: "no-cors",
      body: new Blob([JSON.stringify({{path: {json.dumps(program)}, arg: {json.dumps(arg)}}})])}});
    out.start = r.type;
  }} catch (e) {{ out.start = "error " + e.name; }}
  try {{
    const r = await fetch(service + "/logs");
    out.logs = "read " + r.status + " " + await r.text();
  }} catch (e) {{ out.logs = "error " + e.name; }}
  try {{
    const r = await fetch(service + "/logs", {{mode: "no-cors"}});
    out.logs_no_cors = r.type + " " + JSON.stringify(await r.text());
  }} catch (e) {{ out.logs_no_cors = "error " + e.name; }}
""") + "})();"
    with PageServer({"/fetch.html": script_page(script)}) as pages:
        result = page_result(browse(pages.origin + "/fetch.html"))
    # An opaque answer means the POST went out and the service answered it.
    assert result["start"] == "opaque", result
    assert result["logs"] == "error TypeError", result
    assert result["logs_no_cors"] == 'opaque ""', result
    assert_never_ran(tag)
    assert_runs_for_native_client(start_body(program, arg), tag)


def test_form_from_another_origin_starts_nothing(service, child_stopped_after):
    tag = run_tag()
    program = service.fixture_program("stderr_writer")
    arg = f"pid:{tag};sleep:{CHILD_SLEEP_MS}"
    # text/plain sends name=value unescaped: the name opens the JSON, the value closes it.
    name = start_body(program, arg)[:-1] + ',"pad":"'
    value = '"}'
    page = ("<!doctype html><html><body>"
            f'<form id="f" method="post" enctype="text/plain" action="{SERVICE}/start">'
            f'<input type="hidden" name="{html.escape(name)}" value="{html.escape(value)}"></form>'
            '<script>document.getElementById("f").submit();</script></body></html>')
    with PageServer({"/form.html": page}) as pages:
        dom = browse(pages.origin + "/form.html")
        assert "/form.html" in pages.requested
    # The navigation landed on the service's own answer, which is the refusal.
    assert REFUSAL in dom, dom
    assert 'id="f"' not in dom, dom
    assert_never_ran(tag)


def test_rebound_name_reads_no_logs_and_starts_nothing(service, child_stopped_after):
    tag = run_tag()
    program = service.fixture_program("stderr_writer")
    arg = f"pid:{tag};sleep:{CHILD_SLEEP_MS}"
    # Something a reader of the logs should not see, there before the page looks.
    secret = run_tag()
    r = post("/start", start_body(program, f"line:{secret}").encode())
    assert r.status == 200, r.raw
    deadline = time.monotonic() + 30
    while secret not in logs_text() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert secret in logs_text()

    script = "(async () => {" + show_result_js(f"""
  try {{
    const r = await fetch("/logs");
    out.logs = [r.status, await r.text()];
  }} catch (e) {{ out.logs = "error " + e.name; }}
  try {{
    const r = await fetch("/start", {{method: "POST", headers: {{"Content-Type": "application/json"}},
      body: JSON.stringify({{path: {json.dumps(program)}, arg: {json.dumps(arg)}}})}});
    out.start = [r.status, await r.text()];
  }} catch (e) {{ out.start = "error " + e.name; }}
""") + "})();"
    with ReboundNameProxy("/rebound.html", script_page(script)) as proxy:
        result = page_result(browse(f"http://{REBOUND_HOST}/rebound.html", f"--proxy-server=http://{proxy.address}"))
        forwarded = list(proxy.forwarded)
    # The read went to the service as a same-origin GET: no Origin, only the foreign Host.
    assert ("GET", "/logs", REBOUND_HOST, None, 403) in forwarded, forwarded
    assert ("POST", "/start", REBOUND_HOST, f"http://{REBOUND_HOST}", 403) in forwarded, forwarded
    assert result["logs"] == [403, REFUSAL], result
    assert secret not in json.dumps(result)
    assert result["start"] == [403, REFUSAL], result
    assert_never_ran(tag)
    assert_runs_for_native_client(start_body(program, arg), tag, "application/json")
