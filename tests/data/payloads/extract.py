#!/usr/bin/env python3
"""Writes payloads from a loopback capture (pcap, Ethernet framing) as files.

For each TCP connection or UDP exchange, the first payload sent in each
direction is written, named by protocol, port and direction; FTP control
traffic also has its RETR and STOR commands and its 257 reply written.
"""
import os
import struct
import sys


def packets(path):
    with open(path, 'rb') as f:
        data = f.read()
    magic = struct.unpack('<I', data[:4])[0]
    endian = '<' if magic in (0xa1b2c3d4, 0xa1b23c4d) else '>'
    linktype = struct.unpack(endian + 'I', data[20:24])[0]
    pos = 24
    while pos + 16 <= len(data):
        _, _, incl, _ = struct.unpack(endian + 'IIII', data[pos:pos + 16])
        frame = data[pos + 16:pos + 16 + incl]
        pos += 16 + incl
        if linktype == 1:  # Ethernet
            if len(frame) < 14 or frame[12:14] != b'\x08\x00':
                continue
            ip = frame[14:]
        elif linktype == 113:  # Linux cooked
            ip = frame[16:]
        else:
            continue
        if len(ip) < 20 or ip[0] >> 4 != 4:
            continue
        ihl = (ip[0] & 15) * 4
        total = struct.unpack('>H', ip[2:4])[0]
        proto = ip[9]
        body = ip[ihl:total]
        if proto == 6 and len(body) >= 20:
            sport, dport = struct.unpack('>HH', body[:4])
            off = (body[12] >> 4) * 4
            yield 'tcp', sport, dport, body[off:]
        elif proto == 17 and len(body) >= 8:
            sport, dport = struct.unpack('>HH', body[:4])
            yield 'udp', sport, dport, body[8:]


SERVICE_PORTS = {8089: 'http', 8443: 'tls', 5353: 'dns', 5354: 'dns', 2121: 'ftp'}


def main():
    pcap, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    seen = set()
    counts = {}
    for proto, sport, dport, payload in packets(pcap):
        if not payload:
            continue
        if dport in SERVICE_PORTS:
            kind, direction, flow = SERVICE_PORTS[dport], 'out', (proto, sport, dport)
        elif sport in SERVICE_PORTS:
            kind, direction, flow = SERVICE_PORTS[sport], 'in', (proto, dport, sport)
        else:
            continue
        if kind == 'ftp':
            line = payload.split(b'\r\n')[0]
            upper = line[:4].upper()
            if upper in (b'RETR', b'STOR') or line.startswith(b'257 '):
                name = 'ftp-' + line[:4].decode().strip().lower()
                counts[name] = counts.get(name, 0) + 1
                with open(os.path.join(out, '%s-%d.bin' % (name, counts[name])), 'wb') as f:
                    f.write(payload[:1000])
            continue
        key = (flow, direction)
        if key in seen:
            continue
        seen.add(key)
        name = '%s-%s' % (kind, direction)
        counts[name] = counts.get(name, 0) + 1
        with open(os.path.join(out, '%s-%d.bin' % (name, counts[name])), 'wb') as f:
            f.write(payload[:1000])


if __name__ == '__main__':
    main()
