"""python3-h2 as a client of the real service, with every wait bounded."""
import time

from h2_client import Client


class LibClient(Client):
    """python3-h2 as the client, with every wait bounded."""

    def __init__(self, timeout):
        super().__init__(47890)
        self.sock.settimeout(timeout)
        self.timeout = timeout

    def request(self, method, path, body=None, extra=(), more_to_come=False):
        sid = self.conn.get_next_available_stream_id()
        # Grown in place: answers may be many megabytes (the log is shared and may be large).
        self.streams[sid] = {"headers": None, "data": bytearray(), "ended": False, "reset": None}
        headers = [(":method", method), (":scheme", "http"), (":path", path), (":authority", "127.0.0.1")]
        self.conn.send_headers(sid, headers + list(extra), end_stream=body is None and not more_to_come)
        self.flush()
        if body is not None:
            self.send_body(sid, body)
        return sid

    def wait(self, condition):
        deadline = time.monotonic() + self.timeout
        while not condition():
            assert time.monotonic() < deadline, "no answer in %.0f s" % self.timeout
            if self.closed:
                raise AssertionError("the connection closed")
            self.pump()

    def answer(self, sid):
        self.wait(lambda: self.done(sid))
        s = self.streams[sid]
        assert s["reset"] is None, "stream %d reset with %r" % (sid, s["reset"])
        return [(k.decode(), v.decode()) for k, v in s["headers"]], bytes(s["data"])
