#!/usr/bin/env python3
"""For each line of the file (a text as hex of its UTF-8 bytes) prints three flags: an IPv4
address by python's ipaddress (no leading zeros), a host name by an RFC 1123 label check (labels
of letters, digits, '-' and, inside a label, '_', beginning and ending with a letter or digit,
255 characters at most), and a host address (either, under 49 characters)."""
import ipaddress
import string
import sys

ALNUM = set(string.ascii_letters + string.digits)


def is_ipv4(text):
    if len(text) >= 16:
        return False
    try:
        ipaddress.IPv4Address(text)
        return True
    except ValueError:
        return False


def label_ok(label):
    if not label or label[0] not in ALNUM or label[-1] not in ALNUM:
        return False
    return all(c in ALNUM or c in '-_' for c in label)


def is_host_name(text):
    return 0 < len(text) <= 255 and all(ord(c) < 128 for c in text) and all(label_ok(l) for l in text.split('.'))


for line in open(sys.argv[1], encoding='ascii'):
    text = bytes.fromhex(line.strip()).decode('utf-8')
    v4, host = is_ipv4(text), is_host_name(text)
    print('%d%d%d' % (v4, host, (v4 or host) and len(text) < 49))
