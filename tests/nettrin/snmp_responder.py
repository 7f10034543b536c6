#!/usr/bin/env python3
"""A scripted SNMP responder on 127.0.0.1 for the client's tests, with its own BER code.

usage: snmp_responder.py MODE [ARG...]
Prints "port N" once it listens, then one line per request it got:
"request version=V community=C id=I oid=O pdu=T". Ends after 40 requests or 20 seconds.

Modes (the reply to each request):
  value TAG HEX        a good reply whose value has the tag (hex byte) and content
  foreign              first replies the client must skip (other id, community, version,
                       PDU type), then the good reply with OCTET STRING "ok"
  garbage              a datagram that is no SNMP message, then the good reply
  garbage-only         only datagrams that are no SNMP message: bad BER forms in turn
  truncated            the good reply cut short
  error STATUS         error status STATUS, index 1
  wrong-oid            a good reply naming another object
  two-bindings         two bindings in the reply
  late                 nothing for the first request, the good reply to the later ones
  silent               nothing at all
"""
import socket
import sys
import time


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + content


def integer(v):
    n = 1
    while not -(1 << (8 * n - 1)) <= v < (1 << (8 * n - 1)):
        n += 1
    return tlv(0x02, v.to_bytes(n, "big", signed=True))


def oid(arcs):
    def b128(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.append(0x80 | (v & 0x7F))
            v >>= 7
        return bytes(reversed(out))
    body = b128(40 * arcs[0] + arcs[1]) + b"".join(b128(a) for a in arcs[2:])
    return tlv(0x06, body)


def parse(data, pos=0):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, data[pos:pos + n], pos + n


def children(content):
    out, pos = [], 0
    while pos < len(content):
        tag, value, pos = parse(content, pos)
        out.append((tag, value))
    return out


def decode_oid(b):
    first = b[0]
    arcs = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    v = 0
    for x in b[1:]:
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            arcs.append(v)
            v = 0
    return arcs


def message(version, community, pdu_tag, req_id, status, index, bindings):
    vbl = b"".join(tlv(0x30, oid(name) + value) for name, value in bindings)
    pdu = tlv(pdu_tag, integer(req_id) + integer(status) + integer(index) + tlv(0x30, vbl))
    return tlv(0x30, integer(version) + tlv(0x04, community) + pdu)


GARBAGE = [
    b"\x00",
    b"\x30\x84\xff\xff\xff\xff\x02\x01\x01",  # length far past the datagram
    b"\x30\x80\x02\x01\x01\x00\x00",          # indefinite length
    b"\x30\x03\x02\x01",                      # inner element past its sequence
    b"\x1f\x01\x00",                          # high tag number
    b"\x30\x06\x02\x01\x01\x04\x01\x70extra",  # bytes after the message
]


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(0.2)
    print("port", sock.getsockname()[1], flush=True)
    end = time.monotonic() + 20
    requests = 0
    while requests < 40 and time.monotonic() < end:
        try:
            data, peer = sock.recvfrom(65535)
        except socket.timeout:
            continue
        requests += 1
        _, msg, _ = parse(data)
        (_, ver), (_, comm), (pdu_tag, pdu) = children(msg)
        version = int.from_bytes(ver, "big", signed=True)
        (_, rid), _, _, (_, vbl) = children(pdu)
        req_id = int.from_bytes(rid, "big", signed=True)
        (_, binding), = children(vbl)
        (_, name), _ = children(binding)
        arcs = decode_oid(name)
        print("request version=%d community=%s id=%d oid=%s pdu=%02X" %
              (version, comm.decode("latin-1"), req_id, ".".join(map(str, arcs)), pdu_tag), flush=True)

        def good(value=tlv(0x04, b"ok"), status=0, index=0, bindings=None, rid=req_id, comm=comm,
                 version=version, tag=0xA2):
            return message(version, comm, tag, rid, status, index, bindings or [(arcs, value)])

        out = []
        if mode == "value":
            out = [good(tlv(int(args[0], 16), bytes.fromhex(args[1]) if len(args) > 1 else b""))]
        elif mode == "foreign":
            out = [good(rid=req_id + 1), good(comm=comm + b"x"), good(version=1 - version),
                   good(tag=0xA0), good(value=tlv(0x04, b"ok"))]
        elif mode == "garbage":
            out = [GARBAGE[1], good()]
        elif mode == "garbage-only":
            out = GARBAGE
        elif mode == "truncated":
            g = good()
            out = [g[:len(g) // 2]]
        elif mode == "error":
            out = [good(value=tlv(0x05, b""), status=int(args[0]), index=1)]
        elif mode == "wrong-oid":
            out = [good(bindings=[(arcs[:-1] + [arcs[-1] + 1], tlv(0x04, b"ok"))])]
        elif mode == "two-bindings":
            out = [good(bindings=[(arcs, tlv(0x04, b"ok")), (arcs, tlv(0x04, b"ok"))])]
        elif mode == "late":
            out = [] if requests == 1 else [good()]
        for d in out:
            sock.sendto(d, peer)


if __name__ == "__main__":
    main()
