"""The executable as a service: under Wine's service manager for the Windows build, and the
foreground host for the native one."""
import socket
import subprocess
import time

import pytest

from rawhttp import get, wait_for_port


def wine_only(target):
    if target.name != "wine":
        pytest.skip("service manager behaviour")


def test_running_with_stop_as_the_only_control(service):
    wine_only(service)
    status = service.query()
    assert status["state"] == "4" and status["accepted"] == "1", status
    reply = service.svc("control", "4")  # INTERROGATE
    assert reply.get("control") == "ok", reply
    assert reply["state"] == "4" and reply["accepted"] == "1", reply
    assert service.query()["state"] == "4"
    assert get("/ping").body == b"2024125"


def test_stop_ends_the_process_with_status_0_and_frees_the_port(service):
    assert service.stop() == 0
    assert not wait_for_port(2)
    service.start()
    assert get("/ping").body == b"2024125"


def test_stop_leaves_a_started_child_running(service):
    import json
    import re
    import uuid
    from rawhttp import exchange
    tag = uuid.uuid4().hex[:8]
    body = json.dumps({"path": service.fixture_program("stderr_writer"), "arg": f"pid:{tag};sleep:120000"}).encode()
    r, reader = exchange(b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    reader.sock.close()
    assert r.status == 200 and r.body == b"", r.body
    deadline = time.monotonic() + 30
    pid = None
    while pid is None and time.monotonic() < deadline:
        found = re.search(rf"{tag} (\d+)", get("/logs").body.decode())
        pid = int(found.group(1)) if found else None
        time.sleep(0.1)
    assert pid, "the child never wrote its pid"
    try:
        assert service.stop() == 0
        assert service.process_alive(pid), "the child ended with the service"
    finally:
        service.kill_process(pid)
    assert not service.process_alive(pid)
    service.start()


def test_start_arguments_change_nothing(service):
    wine_only(service)
    service.stop()
    service.start(arguments=["--port", "1", "anything else"])
    assert get("/ping").body == b"2024125"
    assert service.query()["state"] == "4"


@pytest.mark.parametrize("arguments", [[], ["--help"], ["run", "x y"]])
def test_outside_the_service_manager_it_refuses_to_run(target, arguments):
    wine_only(target)
    result = subprocess.run(["wine", str(target.exe), *arguments], env=target.env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    assert result.returncode == 1
    error_lines = [l for l in result.stderr.decode(errors="replace").splitlines() if l.startswith("Error: ")]
    assert len(error_lines) == 1, result.stderr
    line = error_lines[0]
    assert "1063" in line and line.count('"') >= 2, line


def test_a_held_port_ends_the_service_with_the_bind_message(target):
    """Under Wine's manager the service has no standard error, so there the message itself is
    checked by the Windows unit tests of the listener; here the manager's view and the
    fail-fast end are."""
    if target.alive():
        target.stop()
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Connections of earlier tests may linger in TIME_WAIT; this still refuses a second listener.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", 47890))
    holder.listen(1)
    try:
        if target.name == "wine":
            reply = target.svc("start")
            assert reply.get("start") == "ok", reply
            # RUNNING is reported before the bind is tried; then the process ends by fail-fast.
            ended = target.svc("wait-exit")
            assert ended.get("ended") == "ok", ended
            assert ended["state"] == "4", ended
            assert int(ended["exit"]) == 0xC0000409, ended  # STATUS_STACK_BUFFER_OVERRUN
            target.stopped_pid = ended["pid"]
        else:
            result = subprocess.run([str(target.exe)], capture_output=True, timeout=30)
            assert result.returncode != 0  # ends abnormally
            lines = result.stderr.decode().splitlines()
            message = [l for l in lines if l.startswith("error binding")]
            assert message == ["error binding to 127.0.0.1:47890: error creating server listener: "
                               "Address already in use (os error 98)"], lines
    finally:
        holder.close()
    target.start()
