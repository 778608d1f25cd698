"""The two ways the suite runs the service: the native build in the foreground, and the
Windows build as a real service under Wine's service manager, in a prefix of its own."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

from rawhttp import exchange, wait_for_port

ROOT = Path(__file__).resolve().parents[2]
SERVICE_NAME = "PlivandHelperService"


class NativeTarget:
    name = "native"

    def __init__(self):
        self.build = Path(os.environ.get("PLIVAND_NATIVE_BUILD", ROOT / "build" / "native")).resolve()
        self.exe = self.build / "PlivandHelperService"
        self.fixtures = self.build / "tests"
        self.work = self.build / "e2e"
        self.work.mkdir(parents=True, exist_ok=True)
        self.process = None
        self.log_path = self.work / "service.log"

    def setup(self):
        self.start()

    def start(self, arguments=()):
        assert self.process is None or self.process.poll() is not None
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([str(self.exe), *arguments], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        assert wait_for_port(30), "the native service did not start listening"
        # Another service on the port would answer in its place.
        time.sleep(0.2)
        assert self.process.poll() is None, f"the native service ended at once:\n{self.output()}"

    def stop(self):
        """The orderly end: SIGTERM, as the foreground host's Ctrl-C."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            code = self.process.wait(30)
        else:
            code = None
        self.process = None
        assert wait_for_port(30, want_open=False)
        return code

    def alive(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def teardown(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

    def output(self) -> str:
        return self.log_path.read_text(errors="replace")

    def fixture_program(self, name: str) -> str:
        return str(self.fixtures / name)

    def process_alive(self, pid: int) -> bool:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        # A child that ended but was never reaped is gone for our purposes.
        try:
            return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
        except OSError:
            return False

    def kill_process(self, pid: int):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 10
        while self.process_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)


class WineTarget:
    name = "wine"

    def __init__(self):
        self.build = Path(os.environ.get("PLIVAND_WINDOWS_BUILD", ROOT / "build" / "windows")).resolve()
        self.exe = self.build / "PlivandHelperService.exe"
        self.svcctl = self.build / "tests" / "svcctl.exe"
        self.fixtures = self.build / "tests"
        self.work = self.build / "e2e"
        self.work.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=str(self.build / "wineprefix-e2e"), WINEDEBUG="-all")
        # The prefix's own chatter. A service started by the manager has no standard error, so
        # nothing the service writes lands here.
        self.log_path = self.work / "services.log"

    def wine(self, *args, check=True, timeout=120, output=None):
        result = subprocess.run(["wine", *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=output or subprocess.PIPE, stderr=subprocess.PIPE if output is None else output,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"wine {args} failed: {result.returncode} {result.stderr!r}")
        return result

    def winpath(self, path) -> str:
        return "Z:" + str(path).replace("/", "\\")

    def setup(self):
        with open(self.log_path, "ab") as log:
            # A persistent wineserver keeps the service manager alive between commands; its
            # output goes to a file so it never holds the test command's pipes. It cannot start
            # in a prefix folder that does not exist yet, and a server that is not persistent
            # ends (with the service) when the last command has gone.
            Path(self.env["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)
            subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            subprocess.run(["wine", "wineboot"], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=log, timeout=300)
        # A prefix kept from an earlier run may still know the service; the path is the same.
        for _ in range(20):
            if "state" in self.query():
                break
            self.wine("sc", "create", SERVICE_NAME, "binPath=", self.winpath(self.exe), check=False)
            time.sleep(0.5)
        assert "state" in self.query(), "the service could not be registered"
        self.start()

    def svc(self, *args) -> dict:
        result = self.wine(self.svcctl, *args, SERVICE_NAME, check=False)
        return dict(re.findall(r"(\w+)=(\S+)", result.stdout.decode()))

    def query(self) -> dict:
        return self.svc("query")

    def start(self, arguments=()):
        # In a new prefix the first starts can outlast the manager's patience (1053) or find its
        # database locked (1055) while the prefix settles; later starts take a fraction of a second.
        deadline = time.monotonic() + 240
        reply = self.svc("start", *arguments)
        while reply.get("error") in ("1053", "1055") and time.monotonic() < deadline:
            time.sleep(0.5)
            reply = self.svc("start", *arguments)
        if reply.get("error") == "1056" and self.answers_ping():
            # Already running: a slow query under load made alive() look false.
            return
        assert reply.get("start") == "ok", reply
        assert wait_for_port(60), "the service did not start listening under Wine"

    def stop(self):
        """STOP through the manager; returns the process's exit code. Wine's manager keeps
        showing RUNNING after the process is gone (the service never reports STOPPED), so the
        process itself is watched."""
        reply = self.svc("stop-process")
        assert reply.get("stopped") == "ok", reply
        self.stopped_pid = reply["pid"]
        assert wait_for_port(30, want_open=False)
        return int(reply["exit"])

    def alive(self) -> bool:
        status = self.query()
        return status.get("state") == "4" and status.get("pid") != getattr(self, "stopped_pid", None) \
            and self.answers_ping()

    def answers_ping(self) -> bool:
        # Generous: after a test that resets connections, Wine's accept loop may be in its
        # one-second pause, and the machine may be busy.
        try:
            reply, reader = exchange(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout=10)
            reader.sock.close()
            return reply.body == b"2024125"
        except OSError:
            return False

    def teardown(self):
        if self.alive():
            self.stop()
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def output(self) -> str:
        return self.log_path.read_text(errors="replace")

    def fixture_program(self, name: str) -> str:
        return self.winpath(self.fixtures / (name + ".exe"))

    def process_alive(self, pid: int) -> bool:
        result = self.wine(self.svcctl, "alive", pid, check=False)
        return "alive=1" in result.stdout.decode()

    def kill_process(self, pid: int):
        self.wine(self.svcctl, "kill", pid, check=False)


def selected_targets():
    names = os.environ.get("PLIVAND_TARGETS", "native,wine").split(",")
    return [n for n in names if n]


def make_target(name):
    return {"native": NativeTarget, "wine": WineTarget}[name]()
