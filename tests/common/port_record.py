#!/usr/bin/env python3
"""Decodes the PortData1 record of a port file of the simulated spooler with struct and prints
its fields as key=value lines; 'clean=1' when every byte after each text's terminator, the
reserved bytes and the padding are zero."""
import struct
import sys

LAYOUT = '<128sIIII98s66sI66s32s540s2xIII'


def text(raw):
    units = raw.decode('utf-16-le')
    end = units.find('\0')
    if end < 0:
        return units, False
    return units[:end], all(b == 0 for b in raw[2 * end:])


def main():
    hexrun = None
    with open(sys.argv[1], encoding='utf-8') as f:
        for line in f:
            if line.startswith('PortData1='):
                hexrun = line[len('PortData1='):].strip()
    data = bytes.fromhex(hexrun)
    assert struct.calcsize(LAYOUT) == 964
    print('size=%d' % len(data))
    (name, version, protocol, cb, reserved, host, community, double_spool, queue, ip, rest, port, snmp,
     index) = struct.unpack(LAYOUT, data)
    clean = rest == bytes(540) and data[950:952] == b'\0\0'
    out = {}
    for key, raw in (('name', name), ('host', host), ('community', community), ('queue', queue), ('ip', ip)):
        value, zero_tail = text(raw)
        out[key] = value
        clean = clean and zero_tail
    out.update(version=version, protocol=protocol, cbSize=cb, reserved=reserved, doubleSpool=double_spool,
               portNumber=port, snmpEnabled=snmp, snmpDevIndex=index, clean=int(clean))
    for key, value in out.items():
        print('%s=%s' % (key, value))


main()
