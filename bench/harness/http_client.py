"""A minimal HTTP/1.1 keep-alive client on a raw socket, so the client's own cost stays small
next to what is measured. It understands only what the service sends: a head, then a body of
content-length bytes."""
import json
import socket


class KeepAliveClient:
    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    @staticmethod
    def encode(method, path, body=b""):
        head = f"{method} {path} HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: {len(body)}\r\n"
        if body:
            head += "content-type: application/json\r\n"
        return (head + "\r\n").encode() + body

    def send(self, raw):
        self.sock.sendall(raw)

    def receive(self):
        """Reads one answer; returns (status, body)."""
        while b"\r\n\r\n" not in self.pending:
            self._read_more()
        head, rest = self.pending.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        status = int(lines[0].split()[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        self.pending = rest
        while len(self.pending) < length:
            self._read_more()
        body, self.pending = self.pending[:length], self.pending[length:]
        return status, body

    def request(self, method, path, body=b""):
        self.send(self.encode(method, path, body))
        return self.receive()

    def _read_more(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise ConnectionError("the server closed the connection")
        self.pending += data


def start_body(path, arg):
    return json.dumps({"path": path, "arg": arg}).encode()
