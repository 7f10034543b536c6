#!/usr/bin/env python3
"""Brimmet.exe run as a process on fresh machines against the emulator's discovery responder.

    test_runs.py BIN_DIR EMULATOR [unittest names...]

The ini file is read back with configparser set to the layer's profile semantics, the request
datagram with xml.etree.ElementTree, and the exit code from the machine's process/<pid>.exit,
which GetExitCodeProcess reads.
"""
import configparser
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

BIN = EMULATOR = None


def win(path):
    return "Z:" + path.replace("/", "\\")


def reply(ip=None, com="GETSERVERS", **fields):
    """A reply document; fields are DETAILS children in order (None: absent)."""
    children = []
    if ip is not None:
        children.append(("IP4ADRS", ip))
    for k, v in fields.items():
        children.append((k, v))
    inner = "".join("<%s>%s</%s>" % (k, v, k) for k, v in children)
    return {"text": '<?xml version="1.0" encoding="UTF-8"?>\r\n<SERVERRESPONSE><COM>%s</COM><DETAILS>%s'
                    "</DETAILS></SERVERRESPONSE>" % (com, inner)}


def read_ini(path):
    raw = open(path, "rb").read()
    text = raw[2:].decode("utf-16-le") if raw.startswith(b"\xff\xfe") else raw.decode("cp932")
    cp = configparser.ConfigParser(delimiters=("=",), interpolation=None, strict=True,
                                   comment_prefixes=(";",), empty_lines_in_values=False)
    cp.read_string(text)
    return cp, text


def key_order(text, section):
    keys, inside = [], False
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("["):
            inside = s.lower() == "[%s]" % section.lower()
        elif inside and "=" in s:
            keys.append(s.split("=", 1)[0].strip())
    return keys


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


class Case:
    """One run: its own folder with the program (and Cadwick.dll unless left out), machine and ini."""

    def __init__(self, test, cadwick=True, log=False):
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="brimmet-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.app = os.path.join(self.dir, "app")
        self.machine = os.path.join(self.dir, "machine")
        os.makedirs(self.app)
        os.makedirs(self.machine)
        shutil.copy(os.path.join(BIN, "Brimmet.exe"), self.app)
        if cadwick:
            for m in ("Cadwick.dll", "Hollant.dll"):
                shutil.copy(os.path.join(BIN, m), self.app)
        self.log = os.path.join(self.app, "Brimmet.log")
        if log:
            open(self.log, "wb").close()
        self.ini = os.path.join(self.dir, "list.ini")
        self.emu = None
        self.emu_port = 0
        self.record = os.path.join(self.dir, "record")

    def responder(self, datagrams=(), port=0):
        import json
        script = os.path.join(self.dir, "script.json")
        with open(script, "w") as f:
            json.dump({"discovery": list(datagrams)}, f)
        self.emu = subprocess.Popen([sys.executable, EMULATOR, "--udp", "--record", self.record, "--script", script,
                                     "--udp-port", str(port)], stdout=subprocess.PIPE)
        self.test.addCleanup(self.stop)
        self.emu_port = int(self.emu.stdout.readline())
        return self.emu_port

    def stop(self):
        if self.emu and self.emu.poll() is None:
            self.emu.kill()
            self.emu.wait()

    def settings(self, send=None, recv=None, send_timeout=1, recv_timeout=1, extra=""):
        send = self.emu_port if send is None else send
        recv = free_udp_port() if recv is None else recv
        with open(self.ini, "w") as f:
            f.write("[Application]\nSendPort=%d\nReceivePort=%d\nSendTimeout=%d\nReceiveTimeout=%d\n%s"
                    % (send, recv, send_timeout, recv_timeout, extra))
        return recv

    def start(self, args, program=None):
        env = dict(os.environ, PLATFORM_ROOT=self.machine)
        return subprocess.Popen([program or os.path.join(self.app, "Brimmet.exe")] + list(args), env=env,
                                cwd=self.dir)

    def finish(self, p, limit=30):
        p.wait(limit)
        exit_file = os.path.join(self.machine, "process", "%d.exit" % p.pid)
        code = int(open(exit_file).read().strip())
        os.remove(exit_file)
        self.test.assertEqual(code & 0xFF, p.returncode & 0xFF)
        return code

    def run(self, args):
        return self.finish(self.start(args))

    def run_f(self, *more):
        return self.run(["/F", win(self.ini)] + list(more))

    def requests(self):
        out, n = [], 0
        while os.path.exists(os.path.join(self.record, "udp-%d.done" % n)):
            out.append(open(os.path.join(self.record, "udp-%d.bin" % n), "rb").read())
            n += 1
        return out

    def log_text(self):
        return open(self.log, "rb").read().decode("cp932", "replace")


class CommandLineTest(unittest.TestCase):
    def test_missing_or_empty_f_ends_with_3_and_touches_nothing(self):
        for args in ([], ["/F"], ["/F", "   "], ["/F", ""], ["/P", "1", "/T", "1"], ["f", "x.ini"]):
            with self.subTest(args=args):
                c = Case(self)
                c.responder()
                c.settings()
                before = open(c.ini, "rb").read()
                self.assertEqual(c.run(args), 3)
                self.assertEqual(open(c.ini, "rb").read(), before)
                time.sleep(0.1)
                self.assertEqual(c.requests(), [])

    def test_second_f_replaces_the_first(self):
        c = Case(self)
        c.responder()
        c.settings()
        first = os.path.join(c.dir, "a.ini")
        open(first, "w").write("[Keep]\nx=1\n")
        self.assertEqual(c.run(["/F", win(first), "/F", win(c.ini)]), 0)
        self.assertEqual(open(first).read(), "[Keep]\nx=1\n")
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["Status"], "0")

    def test_quoted_path_with_blanks_and_slash(self):
        c = Case(self)
        c.responder()
        os.makedirs(os.path.join(c.dir, "my dir", "sub"))
        c.ini = os.path.join(c.dir, "my dir", "sub", "list.ini")
        c.settings()
        path = win(os.path.join(c.dir, "my dir")) + "/sub\\list.ini"
        self.assertEqual(c.run(["/F", path, "/T", "1"]), 0)
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["Status"], "0")

    def test_send_port_and_receive_timeout_options(self):
        # (options, SendPort the request goes to (None: the file's), timeout of the collection)
        cases = [
            (["/P", "70000"], 4464, 1),
            (["/P", "65536"], None, 1),
            (["/P", "0"], None, 1),
            (["/P", "-5"], None, 1),
            (["/P", "12x"], None, 1),
            (["/P", "99999999999"], None, 1),
            (["/T", "0"], None, 1),
            (["/T", "61"], None, 1),
            (["/T", "-1"], None, 1),
            (["/T", "2"], None, 2),
            (["/T", "2", "/T", "x"], None, 2),
        ]
        for opts, port, timeout in cases:
            with self.subTest(opts=opts):
                c = Case(self, log=True)
                c.responder()
                c.settings()
                before = open(c.ini).read()
                self.assertEqual(c.run_f(*opts), 0)
                log = c.log_text()
                self.assertIn("Send(port=%d, size=" % (port or c.emu_port), log)
                self.assertIn("timeout=%d)" % timeout, log)
                # values of the command line never reach the file
                self.assertTrue(open(c.ini).read().startswith(before.rstrip("\n").split("\n")[0]))
                cp, _ = read_ini(c.ini)
                self.assertEqual(cp["Application"]["ReceiveTimeout"], "1")
                self.assertEqual(cp["Application"]["SendPort"], str(c.emu_port))


class ApplicationSectionTest(unittest.TestCase):
    def check(self, ini_text, expect, create_file=True):
        c = Case(self)
        c.responder()
        if create_file:
            open(c.ini, "w").write(ini_text.replace("EMU", str(c.emu_port)))
        self.assertEqual(c.run_f("/T", "1"), 0)
        cp, text = read_ini(c.ini)
        app = cp["Application"]
        self.assertEqual([app[k] for k in ("SendPort", "ReceivePort", "SendTimeout", "ReceiveTimeout")],
                         [v.replace("EMU", str(c.emu_port)) for v in expect])
        self.assertEqual(key_order(text, "Application")[:4],
                         ["SendPort", "ReceivePort", "SendTimeout", "ReceiveTimeout"])
        self.assertEqual(cp["Address0"]["Status"], "0")
        return c, cp, text

    def test_defaults_and_replacements(self):
        cases = [
            ("[Other]\nk=v\n", ["61000", "61000", "3", "3"]),
            ("[Application]\nSendPort=EMU\n", ["EMU", "61000", "3", "3"]),
            ("[Application]\nSendPort=EMU\nReceivePort=0\nSendTimeout=61\nReceiveTimeout=0\n",
             ["EMU", "61000", "3", "3"]),
            ("[Application]\nSendPort=EMU\nReceivePort=47001\nSendTimeout=2\nReceiveTimeout=100\n",
             ["EMU", "47001", "2", "3"]),
            ("[Application]\nSendPort=EMU\nReceivePort=47002\nSendTimeout=-4\nReceiveTimeout=60\n",
             ["EMU", "47002", "3", "60"]),
        ]
        for text, expect in cases:
            with self.subTest(ini=text):
                c, cp, _ = self.check(text, expect)
                if "[Other]" in text:
                    self.assertEqual(cp["Other"]["k"], "v")

    def test_missing_file_in_existing_folder_is_created(self):
        c, cp, _ = self.check("", ["61000", "61000", "3", "3"], create_file=False)
        self.assertEqual(sorted(cp.sections()), ["Address0", "Application"])

    def test_valid_section_is_not_rewritten(self):
        c = Case(self)
        c.responder()
        c.settings()
        original = open(c.ini).read().replace("ReceiveTimeout=1", "ReceiveTimeout= 1 ")
        open(c.ini, "w").write(original)
        self.assertEqual(c.run_f(), 0)
        self.assertIn("ReceiveTimeout= 1 ", open(c.ini).read())


DEVICE_KEYS = ["Status", "IPv4", "IPv6", "MachineName", "NetBIOSName", "RomVersion", "HTTP", "HTTPS"]


class DiscoveryTest(unittest.TestCase):
    def search(self, datagrams, log=False, extra=""):
        c = Case(self, log=log)
        c.responder(datagrams)
        recv = c.settings(extra=extra)
        code = c.run_f()
        self.assertEqual(code, 0)
        cp, text = read_ini(c.ini)
        devices = []
        n = 0
        while cp.has_section("Address%d" % n) and cp["Address%d" % n]["Status"] == "1":
            devices.append(dict(cp["Address%d" % n]))
            self.assertEqual(key_order(text, "Address%d" % n), DEVICE_KEYS)
            n += 1
        self.assertEqual(cp["Address%d" % n]["Status"], "0")
        return c, devices, recv

    def test_request_datagram(self):
        c, _, recv = self.search([])
        reqs = c.requests()
        self.assertEqual(len(reqs), 1)
        self.assertTrue(reqs[0].startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n'))
        root = ET.fromstring(reqs[0])
        self.assertEqual(root.tag, "SERVERREQUEST")
        self.assertEqual([e.tag for e in root], ["COM", "PARAM"])
        self.assertEqual(root.findtext("COM"), "GETSERVERS")
        self.assertEqual([e.tag for e in root.find("PARAM")], ["RESPTYPE", "IP4ADRS", "PORT"])
        self.assertEqual(root.findtext("PARAM/RESPTYPE"), "RESPONSEDIRECT")
        self.assertEqual(root.findtext("PARAM/IP4ADRS"), "127.0.0.1")
        self.assertEqual(root.findtext("PARAM/PORT"), str(recv))

    def test_devices_sorted_with_all_fields(self):
        ips = ["192.168.1.20", "192.168.1.3", "10.0.0.10", "10.0.0.9", "10.0.1.2"]
        dgs = [reply(ip, IP6ADRS="fe80::%d" % i, HWNAME="host%d" % i, NETBIOS="NB%d" % i, ROMREV="1.%d" % i,
                     HTTP=str(8000 + i), HTTPS=str(9000 + i)) for i, ip in enumerate(ips)]
        _, devices, _ = self.search(dgs)
        self.assertEqual([d["ipv4"] for d in devices],
                         ["10.0.0.9", "10.0.1.2", "10.0.0.10", "192.168.1.3", "192.168.1.20"])
        d = devices[3]
        self.assertEqual(d, {"status": "1", "ipv4": "192.168.1.3", "ipv6": "fe80::1", "machinename": "host1",
                             "netbiosname": "NB1", "romversion": "1.1", "http": "8001", "https": "9001"})

    def test_replies_kept_or_skipped(self):
        long50 = "".join(chr(ord("a") + i % 26) for i in range(50))
        # (datagrams, IPv4 texts kept, checks on the first device)
        cases = [
            ("duplicates keep the first", [reply("10.1.1.1", HWNAME="first"), reply("10.1.1.1", HWNAME="second"),
                                           dict(reply("10.1.1.2"), repeat=3), reply("AB.1", HWNAME="x"),
                                           reply("ab.1", HWNAME="y")],
             ["AB.1", "10.1.1.1", "10.1.1.2"], {"machinename": "x"}),
            ("texts cut to their fields",
             [reply("1234567890123456789", IP6ADRS="6" * 45, HWNAME=long50, NETBIOS="N" * 20, ROMREV="R" * 20)],
             ["123456789012345"], {"ipv6": "6" * 39, "machinename": long50[:40], "netbiosname": "N" * 15,
                                   "romversion": "R" * 16}),
            ("no HTTP or HTTPS", [reply("10.2.2.2")], ["10.2.2.2"], {"http": "80", "https": "443"}),
            ("ports not numbers", [reply("10.2.2.3", HTTP="8o", HTTPS="")], ["10.2.2.3"],
             {"http": "80", "https": "443"}),
            ("ports in 16 bits, the later child wins",
             [{"text": "<SERVERRESPONSE><COM>GETSERVERS</COM><DETAILS><IP4ADRS>10.2.2.4</IP4ADRS><HTTP>70000</HTTP>"
                       "<HTTPS>1</HTTPS><HTTPS>444</HTTPS><IP4ADRS>10.2.2.5</IP4ADRS></DETAILS></SERVERRESPONSE>"}],
             ["10.2.2.5"], {"http": "4464", "https": "444"}),
            ("lower-case getservers", [reply("10.3.3.3", com="getservers"), reply("10.3.3.4")], ["10.3.3.4"], {}),
            ("details without IP4ADRS", [reply(None, HWNAME="x"), reply("", HWNAME="y"), reply("10.4.4.4")],
             ["10.4.4.4"], {}),
            ("broken and oversized datagrams", [{"text": "<SERVERRESPONSE><COM>GETSERV"}, {"size": 9000},
                                                {"hex": "00ff"}, {"size": 8193}, reply("10.5.5.5")],
             ["10.5.5.5"], {}),
            ("no device", [], [], {}),
        ]
        for name, dgs, kept, first in cases:
            with self.subTest(name):
                _, devices, _ = self.search(dgs)
                self.assertEqual([d["ipv4"] for d in devices], kept)
                for k, v in first.items():
                    self.assertEqual(devices[0][k], v)

    def test_control_characters_become_blanks(self):
        c, devices, _ = self.search([reply("10.6.6.6", HWNAME="a&#13;&#10;[Evil]&#10;Status=1", NETBIOS="t&#9;b")])
        self.assertEqual(devices[0]["machinename"], "a  [Evil] Status=1")
        self.assertEqual(devices[0]["netbiosname"], "t b")
        self.assertFalse(read_ini(c.ini)[0].has_section("Evil"))

    def test_no_device_keeps_earlier_sections(self):
        earlier = ("\n[Address0]\nStatus=1\nIPv4=10.9.9.9\nMachineName=old\n"
                   "[Address1]\nStatus=1\nIPv4=10.9.9.10\n[Address2]\nStatus=0\n")
        c, devices, _ = self.search([], extra=earlier)
        cp, _ = read_ini(c.ini)
        self.assertEqual(devices, [])
        self.assertEqual(dict(cp["Address0"]), {"status": "0", "ipv4": "10.9.9.9", "machinename": "old"})
        self.assertEqual(dict(cp["Address1"]), {"status": "1", "ipv4": "10.9.9.10"})

    def test_one_device_over_a_longer_list(self):
        earlier = "[Address0]\nStatus=1\nIPv4=10.9.9.9\n[Address1]\nStatus=1\nIPv4=10.9.9.10\nIPv6=x\n"
        c, devices, _ = self.search([reply("10.7.7.7")], extra=earlier)
        cp, _ = read_ini(c.ini)
        self.assertEqual([d["ipv4"] for d in devices], ["10.7.7.7"])
        self.assertEqual(dict(cp["Address1"]), {"status": "0", "ipv4": "10.9.9.10", "ipv6": "x"})


class PortsTest(unittest.TestCase):
    def test_busy_first_reply_port(self):
        c = Case(self)
        c.responder([reply("10.8.8.8")])
        busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        busy.bind(("127.0.0.1", 0))
        self.addCleanup(busy.close)
        first = busy.getsockname()[1]
        if first >= 65535:
            self.skipTest("no room after the busy port")
        c.settings(recv=first)
        self.assertEqual(c.run_f(), 0)
        root = ET.fromstring(c.requests()[0])
        self.assertEqual(int(root.findtext("PARAM/PORT")), first + 1)
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["IPv4"], "10.8.8.8")

    def test_receive_port_65530_wraps_past_0(self):
        c = Case(self, log=True)
        c.responder([reply("10.8.8.9")])
        held = []
        for p in range(65530, 65536):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                s.bind(("127.0.0.1", p))
            except OSError:
                s.close()
                self.skipTest("port %d is in use" % p)
            held.append(s)
        for s in held:
            self.addCleanup(s.close)
        c.settings(recv=65530)
        code = c.run_f()
        log = c.log_text()
        self.assertEqual(log.count("Bind error #10048"), 6)
        if os.geteuid() == 0:
            self.assertEqual(code, 0)
            self.assertIn(ET.fromstring(c.requests()[0]).findtext("PARAM/PORT"), ("1", "2", "3"))
        else:
            self.assertEqual(code, 3)

    def test_no_reply_port_ends_with_3_and_keeps_the_list(self):
        c = Case(self)
        c.responder([reply("10.8.8.10")])
        held = []
        base = None
        for _ in range(20):
            base = free_udp_port()
            held = []
            try:
                for p in range(base, base + 10):
                    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    held.append(s)
                    s.bind(("127.0.0.1", p))
                break
            except OSError:
                for s in held:
                    s.close()
                held = []
        if not held:
            self.skipTest("no ten free ports in a row")
        for s in held:
            self.addCleanup(s.close)
        c.settings(recv=base, extra="[Address0]\nStatus=1\nIPv4=10.9.9.9\n")
        self.assertEqual(c.run_f(), 3)
        self.assertEqual(c.requests(), [])
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["Status"], "1")


class ProgramTest(unittest.TestCase):
    def test_second_instance_waits_and_does_not_search(self):
        c = Case(self)
        c.responder([reply("10.10.10.10")])
        c.settings(recv_timeout=2)
        other = os.path.join(c.dir, "other.ini")
        open(other, "w").write("[Application]\nSendPort=%d\n" % c.emu_port)
        first = c.start(["/F", win(c.ini)])
        deadline = time.time() + 10
        while not c.requests() and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(len(c.requests()), 1)
        started = time.time()
        second = c.start(["/F", win(other)])
        self.assertEqual(c.finish(second), 0)
        # The first may still be on its way out when the second, let in by its ended search, is done.
        self.assertEqual(c.finish(first), 0)
        self.assertGreater(time.time() - started, 0.5)
        self.assertEqual(len(c.requests()), 1)
        self.assertEqual(open(other).read(), "[Application]\nSendPort=%d\n" % c.emu_port)
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["IPv4"], "10.10.10.10")

    def test_without_cadwick_ends_with_3_and_sends_nothing(self):
        c = Case(self, cadwick=False, log=True)
        c.responder([reply("10.11.11.11")])
        c.settings()
        self.assertEqual(c.run_f(), 3)
        time.sleep(0.2)
        self.assertEqual(c.requests(), [])
        self.assertFalse(read_ini(c.ini)[0].has_section("Address0"))
        self.assertIn("Process Error\r\nMessage: Cadwick.dll\r\n", c.log_text())

    def test_cadwick_by_plain_name_from_the_system_folder(self):
        c = Case(self, cadwick=False)
        system = os.path.join(c.machine, "C", "Windows", "System32")
        c.responder([reply("10.12.12.12")])
        c.settings()
        os.makedirs(system, exist_ok=True)
        for m in ("Cadwick.dll", "Hollant.dll"):
            shutil.copy(os.path.join(BIN, m), system)
        self.assertEqual(c.run_f(), 0)
        self.assertEqual(read_ini(c.ini)[0]["Address0"]["IPv4"], "10.12.12.12")

    def test_log_present(self):
        c = Case(self, log=True)
        c.responder([reply("10.13.13.13"), {"size": 9000}, {"text": "<bad"}, reply("10.13.13.14", com="x")])
        c.settings()
        self.assertEqual(c.run_f(), 0)
        log = c.log_text()
        self.assertRegex(log, r"^\r\n\[0\.000\]  ==========  \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  ========== \r\n")
        request = c.requests()[0].decode()
        self.assertIn("Send(port=%d, size=%d)\r\n%s\r\n" % (c.emu_port, len(request), request), log)
        self.assertRegex(log, r"\[\d+\.\d{3}\] Begin receiving\(port=\d+, timeout=1\)\r\n")
        first = reply("10.13.13.13")["text"]
        self.assertRegex(log, r"\[\d+\.\d{3}\] Receive\(%dbytes\)\r\n" % len(first))
        self.assertIn(first, log)
        self.assertIn("CBSocketException Error(10040)\r\nMessage: ReceiveDatagram error #10040\r\n", log)
        self.assertIn("Process Error\r\nMessage: GETSERVERS\r\n", log)
        self.assertRegex(log, r"\[\d+\.\d{3}\] End receiving\r\n")

    def test_log_absent_is_never_created(self):
        c = Case(self)
        c.responder([reply("10.14.14.14")])
        c.settings()
        self.assertEqual(c.run_f(), 0)
        self.assertEqual(c.run([]), 3)
        self.assertFalse(os.path.exists(c.log))


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore", ResourceWarning)
    BIN, EMULATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
