#!/usr/bin/python3
"""Drives one HTTP/2 connection against a test server with python3-h2 and writes one line per
check to the result file: "ok <name>" or "fail <name>: <why>", then "done".

Usage: h2_client.py PORT RESULT_FILE DATE_TEXT

The server's handler is expected to answer:
  /ping -> 200 "pong\\n"        /echo -> 200, the request body
  /big/N -> N bytes of a pattern  /block -> waits until /release is requested
  /release -> 200 "ok\\n"
"""
import os
import socket
import sys

import h2.config
import h2.connection
import h2.events
import h2.settings


def pattern(n):
    return bytes((ord("a") + i % 26) for i in range(n))


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        config = h2.config.H2Configuration(
            client_side=True, validate_outbound_headers=False, normalize_outbound_headers=False)
        self.conn = h2.connection.H2Connection(config)
        self.conn.initiate_connection()
        self.flush()
        self.streams = {}  # id -> dict(headers, data, ended, reset)
        self.events = []
        self.remote_settings = None
        self.ping_acks = []
        self.terminated = None
        self.closed = False

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def pump(self):
        data = self.sock.recv(65536)
        if not data:
            self.closed = True
            return
        for event in self.conn.receive_data(data):
            self.events.append(event)
            sid = getattr(event, "stream_id", None)
            state = self.streams.get(sid)
            if isinstance(event, h2.events.RemoteSettingsChanged) and self.remote_settings is None:
                self.remote_settings = {k: v.new_value for k, v in event.changed_settings.items()}
            elif isinstance(event, h2.events.ResponseReceived):
                state["headers"] = event.headers
            elif isinstance(event, h2.events.InformationalResponseReceived):
                state["interim"] = event.headers
            elif isinstance(event, h2.events.DataReceived):
                state["data"] += event.data
                self.conn.acknowledge_received_data(event.flow_controlled_length, sid)
            elif isinstance(event, h2.events.StreamEnded):
                state["ended"] = True
            elif isinstance(event, h2.events.StreamReset):
                if state is not None:
                    state["reset"] = event.error_code
            elif isinstance(event, h2.events.PingAckReceived):
                self.ping_acks.append(event.ping_data)
            elif isinstance(event, h2.events.ConnectionTerminated):
                self.terminated = event
        self.flush()

    def wait(self, condition):
        while not condition():
            if self.closed:
                raise RuntimeError("the connection closed")
            self.pump()

    def request(self, method, path, body=None, extra=(), more_to_come=False):
        sid = self.conn.get_next_available_stream_id()
        self.streams[sid] = {"headers": None, "data": b"", "ended": False, "reset": None}
        headers = [(":method", method), (":scheme", "http"), (":path", path),
                   (":authority", "127.0.0.1")] + list(extra)
        self.conn.send_headers(sid, headers, end_stream=body is None and not more_to_come)
        self.flush()
        if body is not None:
            self.send_body(sid, body)
        return sid

    def send_body(self, sid, body, end=True):
        view = memoryview(body)
        while view:
            window = min(self.conn.local_flow_control_window(sid), self.conn.max_outbound_frame_size)
            if window <= 0:
                self.pump()
                continue
            chunk, view = view[:window], view[window:]
            self.conn.send_data(sid, chunk.tobytes())
            self.flush()
        if end:
            self.conn.end_stream(sid)
            self.flush()

    def done(self, sid):
        s = self.streams[sid]
        return s["ended"] or s["reset"] is not None


def header_map(headers):
    return [(k.decode(), v.decode()) for k, v in headers]


def main():
    port, result_path, date_text = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    out = open(result_path, "w")

    def report(name, ok, why=""):
        out.write(("ok %s\n" % name) if ok else ("fail %s: %s\n" % (name, why)))
        out.flush()

    out.write("started\n")
    out.flush()
    c = Client(port)

    sid = c.request("GET", "/ping")
    c.wait(lambda: c.done(sid))
    want = {h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 1048576,
            h2.settings.SettingCodes.MAX_FRAME_SIZE: 16384,
            h2.settings.SettingCodes.MAX_HEADER_LIST_SIZE: 16777216}
    report("server settings", c.remote_settings == want, repr(c.remote_settings))
    report("connection window raised", c.conn.outbound_flow_control_window == 1048576,
           repr(c.conn.outbound_flow_control_window))
    fields = header_map(c.streams[sid]["headers"] or [])
    want_fields = [(":status", "200"), ("content-type", "text/plain; charset=utf-8"),
                   ("content-length", "5"), ("date", date_text)]
    report("ping answer head", fields == want_fields, repr(fields))
    report("ping answer body", c.streams[sid]["data"] == b"pong\n", repr(c.streams[sid]["data"]))

    sid = c.request("HEAD", "/ping")
    c.wait(lambda: c.done(sid))
    report("HEAD has no body", c.streams[sid]["ended"] and c.streams[sid]["data"] == b"",
           repr(c.streams[sid]))

    body = os.urandom(3 * 1000 * 1000 + 7)
    sid = c.request("POST", "/echo", body, [("content-type", "application/octet-stream")])
    c.wait(lambda: c.done(sid))
    report("large body echoed", c.streams[sid]["data"] == body,
           "got %d bytes" % len(c.streams[sid]["data"]))

    sid = c.request("GET", "/big/2500000")
    c.wait(lambda: c.done(sid))
    report("large answer within windows", c.streams[sid]["data"] == pattern(2500000),
           "got %d bytes" % len(c.streams[sid]["data"]))

    # One blocked handler must not stall PING or other streams.
    blocked = c.request("GET", "/block")
    c.conn.ping(b"12345678")
    c.flush()
    c.wait(lambda: b"12345678" in c.ping_acks)
    report("PING answered while a handler blocks", not c.done(blocked))
    other = c.request("GET", "/ping")
    c.wait(lambda: c.done(other))
    report("other stream answered while a handler blocks",
           c.streams[other]["data"] == b"pong\n" and not c.done(blocked))
    release = c.request("GET", "/release")
    c.wait(lambda: c.done(release) and c.done(blocked))
    report("blocked handler answers once released", c.streams[blocked]["data"] == b"released\n",
           repr(c.streams[blocked]))

    many = [c.request("GET", "/big/%d" % (1000 * (i + 1))) for i in range(40)]
    c.wait(lambda: all(c.done(s) for s in many))
    report("40 concurrent streams",
           all(c.streams[s]["data"] == pattern(1000 * (i + 1)) for i, s in enumerate(many)), "")

    sid = c.request("POST", "/echo", b"x" * 1000, [("X-Upper", "1")])
    c.wait(lambda: c.done(sid))
    report("malformed request reset", c.streams[sid]["reset"] == 1, repr(c.streams[sid]["reset"]))

    sid = c.request("POST", "/echo", more_to_come=True)
    c.send_body(sid, b"y" * 5000, end=False)
    c.conn.reset_stream(sid, 8)
    c.flush()
    c.conn.ping(b"87654321")
    c.flush()
    c.wait(lambda: b"87654321" in c.ping_acks)
    report("connection lives on after a reset", True)

    c.conn.close_connection()
    c.flush()
    c.wait(lambda: c.terminated is not None)
    report("GOAWAY answered", c.terminated.error_code == 0, repr(c.terminated))
    while not c.closed:
        c.pump()
    report("connection closed by the server", True)
    out.write("done\n")
    out.close()


if __name__ == "__main__":
    main()
