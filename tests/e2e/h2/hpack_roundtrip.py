#!/usr/bin/python3
"""HPACK round trips against python3-hpack, for the unit tests.

  hpack_roundtrip.py encode OUT     encodes a fixed series of header lists with one Encoder
                                    and writes, per block, "block <hex>" then one
                                    "field <hex name> <hex value>" line per field.
  hpack_roundtrip.py decode IN OUT  reads "block <hex>" lines (one connection's blocks, in
                                    order), decodes them with one Decoder and writes the same
                                    "block"/"field" form.
"""
import sys

import hpack


def lists():
    base = [(":method", "GET"), (":scheme", "http"), (":path", "/"), (":authority", "127.0.0.1:47890")]
    out = [base,
           base + [("user-agent", "python-hpack"), ("accept", "*/*")],
           base + [("cookie", "a=1; b=2"), ("x-" + "long" * 50, "v" * 700)],
           [(":method", "POST"), (":scheme", "https"), (":path", "/start"), (":authority", "localhost"),
            ("content-type", "application/json"), ("content-length", "42")]]
    for i in range(60):  # enough new entries to evict old ones
        out.append(base + [("x-counter", str(i) * (i % 7 + 1)), ("x-bytes", "".join(chr(32 + (i * 7 + k) % 95) for k in range(i % 40)))])
    return out


def write_block(out, block, fields):
    out.write("block %s\n" % block.hex())
    for name, value in fields:
        name = name if isinstance(name, bytes) else name.encode()
        value = value if isinstance(value, bytes) else value.encode()
        out.write("field %s %s\n" % (name.hex(), value.hex()))


def main():
    if sys.argv[1] == "encode":
        encoder = hpack.Encoder()
        with open(sys.argv[2], "w") as out:
            for n, fields in enumerate(lists()):
                if n == 30:
                    encoder.header_table_size = 256  # announced by a size update
                sensitive = [hpack.NeverIndexedHeaderTuple(k, v) if k == "cookie" else (k, v) for k, v in fields]
                write_block(out, encoder.encode(sensitive, huffman=(n % 3 != 1)), fields)
    else:
        decoder = hpack.Decoder()
        with open(sys.argv[2]) as src, open(sys.argv[3], "w") as out:
            for line in src:
                if line.startswith("block "):
                    block = bytes.fromhex(line.split()[1])
                    write_block(out, block, decoder.decode(block, raw=True))


if __name__ == "__main__":
    main()
