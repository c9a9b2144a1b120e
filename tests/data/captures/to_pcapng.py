#!/usr/bin/env python3
"""Writes the packets of classic pcap files (one link type) as one pcapng
file: a section header, one interface description and an enhanced packet
block per packet, in the order of the files given.
   to_pcapng.py OUT.pcapng IN.pcap..."""
import struct
import sys


def block(kind, body):
    body += b"\0" * (-len(body) % 4)
    n = 12 + len(body)
    return struct.pack("<II", kind, n) + body + struct.pack("<I", n)


def packets(path):
    data = open(path, "rb").read()
    magic, _, _, _, _, snap, link = struct.unpack("<IHHiIII", data[:24])
    if magic != 0xA1B2C3D4:
        sys.exit(f"{path}: not a little-endian microsecond pcap file")
    pos = 24
    while pos < len(data):
        sec, usec, incl, orig = struct.unpack("<IIII", data[pos:pos + 16])
        yield link, snap, sec * 1000000 + usec, orig, data[pos + 16:pos + 16 + incl]
        pos += 16 + incl


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    all_packets = [p for path in inputs for p in packets(path)]
    link, snap = all_packets[0][0], all_packets[0][1]
    blob = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    blob += block(1, struct.pack("<HHI", link, 0, snap))
    for _, _, ts, orig, frame in all_packets:
        blob += block(6, struct.pack("<IIIII", 0, ts >> 32, ts & 0xFFFFFFFF, len(frame), orig) +
                      frame)
    open(out, "wb").write(blob)


main()
