#!/usr/bin/env python3
"""Outside views of what the library builds and reads, from python's own parsers.

  dump IN OUT [TABLE]  ElementTree's tree of IN, one line per element in document order:
                       depth TAB tag index in TABLE (comma-separated names, case-insensitive, -1 when
                       absent) TAB attributes (sorted k=v, blank-joined) TAB text, in cp932; texts
                       have blank runs collapsed and tails are dropped.
  models FIRST COUNT DIR  the same for COUNT seeds from FIRST, as DIR/m<seed>.xml and .txt.
  table                prints the model's tag table, one name a line.
  multipart IN OUT [CONTENT-TYPE]
                       email's view of the multipart body IN under the given Content-Type value
                       (default: the library's own boundary): per part name, content type and the
                       payload in hex; then "closing-ok" when the body ends right after the closing
                       delimiter.
  form IN OUT          parse_qsl of IN (UTF-8): per pair the cp932 hex of name and value.
  model SEED OUT DUMP  writes a reply document made from a random model (indented or not, CDATA,
                       entities, attributes, unknown and mixed-case names, Japanese texts) to OUT
                       and ElementTree's dump of those bytes to DUMP.
"""
import email.parser
import email.policy
import random
import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET

WS = ' \t\n\r\f\v'


def collapse(t):
    return re.sub('[ \t\n\r\f\v]+', ' ', t).strip(WS)


def tag_index(name, table):
    for i, t in enumerate(table):
        if t.lower() == name.lower():
            return i
    return -1


def dump_tree(data, cdata_names=(), table=()):
    root = ET.fromstring(data)
    lines = []

    def walk(e, depth):
        attrs = ' '.join('%s=%s' % (k, e.attrib[k]) for k in sorted(e.attrib))
        text = e.text or ''
        text = text if e.tag in cdata_names else collapse(text)
        lines.append('%d\t%d\t%s\t%s\n' % (depth, tag_index(e.tag, table), attrs, text))
        for c in e:
            walk(c, depth + 1)

    walk(root, 1)
    return ''.join(lines).encode('cp932')


def cmd_dump(args):
    table = args[2].split(',') if len(args) > 2 else []
    data = open(args[0], 'rb').read()
    open(args[1], 'wb').write(dump_tree(data, (), table))


def cmd_multipart(args):
    body = open(args[0], 'rb').read()
    ctype = args[2] if len(args) > 2 else 'multipart/form-data; boundary=------Tarnsey'
    head = b'Content-Type: ' + ctype.encode('latin-1') + b'\r\nMIME-Version: 1.0\r\n\r\n'
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    out = []
    for part in msg.iter_parts():
        name = part.get_param('name', header='content-disposition')
        filename = part.get_param('filename', header='content-disposition')
        payload = part.get_payload(decode=True) or b''
        out.append('%s|%s|%s|%s\n' % (name, part.get_content_type(), filename, payload.hex()))
    if msg.get_boundary() and body.endswith(b'\r\n--' + msg.get_boundary().encode('latin-1') + b'--'):
        out.append('closing-ok\n')
    open(args[1], 'w').write(''.join(out))


def cmd_form(args):
    body = open(args[0], 'rb').read().decode('ascii')
    pairs = urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=bool(body), encoding='utf-8',
                                   errors='strict')
    open(args[1], 'w').write(''.join('%s|%s\n' % (n.encode('cp932').hex(), v.encode('cp932').hex())
                                     for n, v in pairs))


WORDS = ['alpha', 'Beta', '文書', 'フォルダ', 'スキャン', 'x', '1 2', 'a&b', '<tag>', '"q"', "it's", 'テスト 日本語']
NAMES = ['Folder', 'FILE', 'name', 'Id', 'Unknown', 'MiXed', 'Status', 'Data']
# The tag table of the model's replies: every name but the unknown ones, in lower case.
TABLE = [n.lower() + str(i) for n in NAMES if n != 'Unknown' for i in range(3)] + ['cdata0', 'cdata1', 'cdata2']


def cmd_models(args):
    first, count, folder = int(args[0]), int(args[1]), args[2]
    for seed in range(first, first + count):
        cmd_model([str(seed), '%s/m%d.xml' % (folder, seed), '%s/m%d.txt' % (folder, seed)])


def cmd_model(args):
    rnd = random.Random(int(args[0]))
    indent = rnd.random() < 0.5
    cdata_names = set()
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '\n' if indent else '']

    def esc(t):
        return t.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')

    def attr_esc(t):
        return esc(t).replace('"', '&quot;')

    def elem(depth):
        name = rnd.choice(NAMES) + str(rnd.randrange(3))
        pad = ('\n' + '  ' * depth) if indent else ''
        attrs = ''
        if rnd.random() < 0.3:
            attrs = ''.join(' a%d="%s"' % (i, attr_esc(rnd.choice(['v', '1', 'a b', 'x&y', '値']))) for i in range(rnd.randrange(1, 3)))
        kids = rnd.randrange(4) if depth < 5 else 0
        r = rnd.random()
        if kids == 0 and r < 0.15:
            return pad + '<%s%s/>' % (name, attrs)
        text = ''
        if r < 0.3 and kids == 0:
            name = 'Cdata' + str(rnd.randrange(3))
            cdata_names.add(name)
            text = '<![CDATA[%s]]>' % rnd.choice([' keep  all ', 'a]]b', '<not a tag>', ' ]] 2 '])
        elif r < 0.8:
            text = esc(rnd.choice(WORDS))
            if rnd.random() < 0.3:
                text = '  ' + text + ' \t '
        body = ''.join(elem(depth + 1) for _ in range(kids))
        close = (pad if kids else '') + '</%s>' % (name if rnd.random() < 0.8 else name.lower() if name.lower() != name else name)
        return pad + '<%s%s>%s%s%s' % (name, attrs, text, body, close)

    out.append(elem(0).lstrip('\n'))
    out.append('\n')
    doc = ''.join(out).encode('utf-8')
    # End tags in another case are not XML: ElementTree reads the document with each end tag
    # spelled as its start tag.
    open(args[1], 'wb').write(doc)
    try:
        d = dump_tree(fix_case(doc), cdata_names, TABLE)
    except ET.ParseError as e:
        d = ('parse error %s\n' % e).encode()
    open(args[2], 'wb').write(d)


def fix_case(doc):
    """The same document with every end tag spelled as its start tag, for ElementTree."""
    out = []
    stack = []
    pos = 0
    for m in re.finditer(rb'<!\[CDATA\[.*?\]\]>|<(/?)([A-Za-z][A-Za-z0-9]*)([^>]*?)(/?)>', doc, re.S):
        if m.group(0).startswith(b'<![CDATA['):
            continue
        closing, name, rest, empty = m.group(1), m.group(2), m.group(3), m.group(4)
        if closing:
            start = stack.pop()
            out.append(doc[pos:m.start()])
            out.append(b'</' + start + b'>')
            pos = m.end()
        elif not empty:
            stack.append(name)
    out.append(doc[pos:])
    return b''.join(out)


def cmd_table(args):
    sys.stdout.write(''.join(t + '\n' for t in TABLE))


if __name__ == '__main__':
    {'table': cmd_table, 'models': cmd_models, 'dump': cmd_dump, 'multipart': cmd_multipart, 'form': cmd_form, 'model': cmd_model}[sys.argv[1]](sys.argv[2:])
