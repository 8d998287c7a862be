#!/usr/bin/env python3
"""Independent controller peer for end-to-end tests of the Corvian module.

Plays one or more controllers on the device side of the UDP protocol (port
5000): answers search, login, set user name and password, transmit (page read
0x21 and page write 0x20 with the full 183-byte and compact 34-byte parameter
blocks) and log out or reset, keeps credentials and parameter blocks per
controller, and records every request it received in a JSON log.

It was written from the wire description alone, without the module's or the
simulator's code, so that a misreading shared by those two shows up here.

    controller_peer.py --config PEER.json [--log LOG.json] [--ready FILE]
    controller_peer.py --self-test

PEER.json:
    {"port": 5000,
     "controllers": [{"address": "198.18.1.1", "name": "PLC-A", "cpu_id": "A1",
                      "mac": "02-11-22-33-44-55", "model": 0, "oem": 0,
                      "variant": 0, "extra": "00000000", "extension": true,
                      "user": "admin", "password": "1234",
                      "block": {... fields, see encode_full / encode_compact ...}}]}

One socket on the wildcard address receives the broadcasts (a socket bound to
one device address would not see them); IP_PKTINFO tells to which address a
datagram came and lets each controller answer from its own address, to the
sender's address and port.
"""

import argparse
import json
import os
import select
import signal
import socket
import struct
import sys

CONTROLLER_PORT = 5000
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)

CMD_SEARCH, CMD_LOGIN, CMD_SET_PASSWORD, CMD_TRANSMIT, CMD_LOGOUT_RESET = 1, 2, 3, 4, 5
COMMAND_NAMES = {1: "search", 2: "login", 3: "set_password", 4: "transmit", 5: "logout_reset"}

PAGE_WRITE, PAGE_READ, PAGE_0035 = 0x20, 0x21, 0x35
FULL_SIZE, COMPACT_SIZE = 183, 34


# ---------------------------------------------------------------------------
# Checksums, written bit by bit from their definitions.

def crc16_modbus(data):
    """CRC-16/MODBUS: reflected 0xA001, initial 0xFFFF, no final XOR."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def param_block_crc(data):
    """Block checksum: polynomial 0x1021, MSB first, initial 0x00F0, no final XOR."""
    crc = 0x00F0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def param_block_crc_bytewise(data):
    """The byte-wise form of the same checksum, kept to check that both agree."""
    crc = 0x00F0
    for b in data:
        crc = ((crc >> 8) | (crc << 8)) & 0xFFFF
        crc ^= b
        crc ^= (crc & 0xFF) >> 4
        crc = (crc ^ (crc << 12)) & 0xFFFF
        crc ^= (crc & 0xFF) << 5
    return crc


def le16(value):
    return struct.pack("<H", value & 0xFFFF)


# ---------------------------------------------------------------------------
# Envelope and frames.

class Malformed(Exception):
    pass


def unwrap(datagram, problems):
    """Envelope -> frame. Notes anything a strict controller would frown at."""
    if len(datagram) < 3:
        raise Malformed("datagram of %d bytes has no envelope" % len(datagram))
    announced = (datagram[0] << 8) | datagram[1]
    key = datagram[2]
    if key in (0, 255):
        problems.append("key %d outside 1..254" % key)
    if announced < 1 or announced > len(datagram) - 2:
        raise Malformed("envelope announces %d bytes, datagram carries %d" % (announced, len(datagram) - 2))
    if announced != len(datagram) - 2:
        problems.append("envelope announces %d bytes, datagram carries %d" % (announced, len(datagram) - 2))
    return bytes(b ^ key for b in datagram[3:2 + announced]), key


def wrap(frame, key):
    n = len(frame) + 1
    return bytes([n >> 8 & 0xFF, n & 0xFF, key]) + bytes(b ^ key for b in frame)


def check_request(frame, problems):
    """A request's length field counts the bytes after it; CRC covers offset 2 on."""
    if len(frame) < 7:
        raise Malformed("request frame of %d bytes is too short" % len(frame))
    length = (frame[0] << 8) | frame[1]
    if length != len(frame) - 2:
        problems.append("request length field %d, frame has %d bytes after it" % (length, len(frame) - 2))
    crc = crc16_modbus(frame[2:-2])
    if frame[-2] != (crc & 0xFF) or frame[-1] != (crc >> 8):
        problems.append("request checksum %02X %02X, expected %02X %02X"
                        % (frame[-2], frame[-1], crc & 0xFF, crc >> 8))


def build_reply(code, transaction, fields):
    """Reply frame: its length field counts the whole frame."""
    body = bytes([code, transaction >> 8, transaction & 0xFF]) + fields
    length = len(body) + 4
    crc = crc16_modbus(body)
    return bytes([length >> 8, length & 0xFF]) + body + bytes([crc & 0xFF, crc >> 8])


def check_reply(frame):
    """The module's acceptance rule for a reply frame: 1 right, 0 wrong, -1 impossible."""
    if len(frame) < 2:
        return -1
    a = (frame[0] << 8) | frame[1]
    if a < 4 or len(frame) < 1 or a > len(frame):
        return -1
    crc = crc16_modbus(frame[2:a - 2])
    return 1 if frame[a - 2] == (crc & 0xFF) and frame[a - 1] == (crc >> 8) else 0


def text_field(data):
    raw = bytes(data)[:255]
    return bytes([len(raw)]) + raw


class Reader:
    def __init__(self, frame, end):
        self.frame, self.pos, self.end = frame, 5, end

    def byte(self):
        if self.pos >= self.end:
            raise Malformed("field runs past the checksum at offset %d" % self.pos)
        self.pos += 1
        return self.frame[self.pos - 1]

    def raw(self, n):
        if self.pos + n > self.end:
            raise Malformed("%d-byte field at offset %d runs past the checksum" % (n, self.pos))
        self.pos += n
        return self.frame[self.pos - n:self.pos]

    def text(self):
        return self.raw(self.byte())


def parse_request(frame, problems):
    """Decodes a request frame into a dict; raises Malformed when it cannot."""
    check_request(frame, problems)
    code = frame[2]
    req = {"code": code, "command": COMMAND_NAMES.get(code, "unknown"),
           "transaction": (frame[3] << 8) | frame[4]}
    r = Reader(frame, len(frame) - 2)
    if code == CMD_SEARCH:
        req["oem"] = r.byte()
        req["padding"] = r.raw(3).hex()
    elif code == CMD_LOGIN:
        req["target"] = r.text()
        req["user"] = r.text()
        req["password"] = r.text()
        req["terminator"] = r.byte()
        if req["terminator"] != 0x0A:
            problems.append("login request ends with %02X, not 0A" % req["terminator"])
    elif code == CMD_SET_PASSWORD:
        req["target"] = r.text()
        for name in ("old_user", "old_password", "new_user", "new_password"):
            req[name] = r.text()
    elif code == CMD_TRANSMIT:
        req["target"] = r.text()
        announced = r.raw(2)
        if announced[0] != 0:
            problems.append("block length high byte %02X, expected 00" % announced[0])
        req["block"] = r.raw(announced[1])
    elif code == CMD_LOGOUT_RESET:
        req["target"] = r.text()
        req["param"] = r.byte()
    if r.pos != r.end and code in COMMAND_NAMES:
        problems.append("%d unread bytes before the checksum" % (r.end - r.pos))
    return req


# ---------------------------------------------------------------------------
# Inner pack of a transmit block and page replies.

def parse_pack(pack, problems):
    """Transmit block -> (page command, data bytes)."""
    if len(pack) < 10:
        raise Malformed("transmit pack of %d bytes is too short" % len(pack))
    crc = crc16_modbus(pack[:-2])
    if pack[-2] != (crc & 0xFF) or pack[-1] != (crc >> 8):
        problems.append("pack checksum %02X %02X, expected %02X %02X" % (pack[-2], pack[-1], crc & 0xFF, crc >> 8))
    expected_head = {0: 1, 1: 0x0D, 2: 0x00, 4: 0x00, 6: 0x80, 7: 0x00}
    for offset, value in expected_head.items():
        if pack[offset] != value:
            problems.append("pack byte %d is %02X, expected %02X" % (offset, pack[offset], value))
    command = pack[5]
    data = pack[8:-2]
    if pack[3] != (len(data) + 4) & 0xFF:
        problems.append("pack count %d, but %d bytes follow offset 4" % (pack[3], len(data) + 4))
    return command, data


def page_reply(command, data, with_crc=True):
    """Page reply in the pack's own shape: 3 bytes, count, command, 80 00, data, pack checksum."""
    head = bytes([0x01, 0x0D, 0x00, (len(data) + 4) & 0xFF, 0x00, command, 0x80, 0x00])
    body = head + data
    if not with_crc:
        return body
    crc = crc16_modbus(body)
    return body + bytes([crc & 0xFF, crc >> 8])


# ---------------------------------------------------------------------------
# Parameter blocks.

def ip_bytes(text):
    parts = [int(p) & 0xFF for p in text.split(".")]
    return bytes((parts + [0, 0, 0, 0])[:4])


def ip_text(raw):
    return "%d.%d.%d.%d" % tuple(raw)


def mac_bytes(text):
    return bytes(int(p, 16) for p in text.replace(":", "-").split("-"))


def mac_text(raw):
    return "-".join("%02X" % b for b in raw)


def _u16(b, o):
    return b[o] | (b[o + 1] << 8)


def _u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


FULL_RESERVED = list(range(16, 24)) + [178, 179, 181, 182]
COMPACT_RESERVED = list(range(19, 25))


def encode_full(f):
    """EthernetParams from a dict of wire values (face value, no page rules)."""
    b = bytearray(FULL_SIZE)
    b[0] = f.get("dhcp", 0)
    b[1:5] = ip_bytes(f.get("ip", "0.0.0.0"))
    b[5:9] = ip_bytes(f.get("mask", "0.0.0.0"))
    b[9:13] = ip_bytes(f.get("gateway", "0.0.0.0"))
    b[13] = f.get("web_enabled", 0)
    b[14:16] = le16(f.get("web_port", 0))
    b[24] = f.get("max_clients", 0)
    b[25] = f.get("tcp_enabled", 0)
    b[26:28] = le16(f.get("tcp_port", 0))
    struct.pack_into("<II", b, 28, f.get("tcp_keepalive", 0), f.get("tcp_timeout", 0))
    b[36] = f.get("udp_enabled", 0)
    b[37:39] = le16(f.get("udp_port", 0))
    struct.pack_into("<I", b, 39, f.get("udp_timeout", 0))
    b[43] = f.get("target_count", 0)
    for i, t in enumerate(f.get("targets", [])[:8]):
        b[44 + i] = t.get("enabled", 0)
        b[52 + i] = t.get("type", 0)
        b[60 + 4 * i:64 + 4 * i] = ip_bytes(t.get("ip", "0.0.0.0"))
        b[92 + 2 * i:94 + 2 * i] = le16(t.get("port", 0))
        struct.pack_into("<I", b, 108 + 4 * i, t.get("keepalive", 0))
        struct.pack_into("<I", b, 140 + 4 * i, t.get("timeout", 0))
    b[172:178] = mac_bytes(f.get("mac", "00-00-00-00-00-00"))
    b[180] = f.get("protocol", 0)
    return bytes(b)


def decode_full(b):
    f = {"dhcp": b[0], "ip": ip_text(b[1:5]), "mask": ip_text(b[5:9]), "gateway": ip_text(b[9:13]),
         "web_enabled": b[13], "web_port": _u16(b, 14), "max_clients": b[24], "tcp_enabled": b[25],
         "tcp_port": _u16(b, 26), "tcp_keepalive": _u32(b, 28), "tcp_timeout": _u32(b, 32),
         "udp_enabled": b[36], "udp_port": _u16(b, 37), "udp_timeout": _u32(b, 39),
         "target_count": b[43], "targets": [], "mac": mac_text(b[172:178]), "protocol": b[180],
         "reserved_nonzero": [o for o in FULL_RESERVED if b[o]]}
    for i in range(8):
        f["targets"].append({"enabled": b[44 + i], "type": b[52 + i], "ip": ip_text(b[60 + 4 * i:64 + 4 * i]),
                             "port": _u16(b, 92 + 2 * i), "keepalive": _u32(b, 108 + 4 * i),
                             "timeout": _u32(b, 140 + 4 * i)})
    return f


def encode_compact(f):
    """EthernetParamsCompact from a dict of wire values."""
    b = bytearray(COMPACT_SIZE)
    b[0] = f.get("flags", 0x02)
    b[1:5] = ip_bytes(f.get("ip", "0.0.0.0"))
    b[5:9] = ip_bytes(f.get("mask", "0.0.0.0"))
    b[9:13] = ip_bytes(f.get("gateway", "0.0.0.0"))
    b[13] = f.get("constant", 1)
    b[14] = f.get("keepalive", 0)
    b[15] = f.get("timeout", 0)
    b[16] = f.get("socket1_flags", 0)
    b[17:19] = le16(f.get("socket1_port", 0))
    b[25] = f.get("socket2_flags", 0)
    b[26:28] = le16(f.get("socket2_src_port", 0))
    b[28:30] = le16(f.get("socket2_dst_port", 0))
    b[30:34] = ip_bytes(f.get("socket2_dst_ip", "0.0.0.0"))
    return bytes(b)


def decode_compact(b):
    return {"flags": b[0], "ip": ip_text(b[1:5]), "mask": ip_text(b[5:9]), "gateway": ip_text(b[9:13]),
            "constant": b[13], "keepalive": b[14], "timeout": b[15], "socket1_flags": b[16],
            "socket1_port": _u16(b, 17), "socket2_flags": b[25], "socket2_src_port": _u16(b, 26),
            "socket2_dst_port": _u16(b, 28), "socket2_dst_ip": ip_text(b[30:34]),
            "reserved_nonzero": [o for o in COMPACT_RESERVED if b[o]]}


# ---------------------------------------------------------------------------
# Controllers.

def wire_text(value):
    """Config texts: a plain string goes on the wire in GBK, as a controller's firmware holds it;
    {"hex": "..."} gives the raw bytes as they are."""
    if isinstance(value, dict):
        return bytes.fromhex(value["hex"])
    return value.encode("gbk")


def show_text(raw):
    """Wire texts are GBK, whatever else their bytes might also be."""
    return raw.decode("gbk", errors="replace")


class Controller:
    def __init__(self, cfg):
        self.address = cfg["address"]
        self.name = wire_text(cfg.get("name", "PLC"))
        self.cpu_id = wire_text(cfg["cpu_id"])
        self.mac = mac_bytes(cfg.get("mac", "02-00-00-00-00-01"))
        self.model = cfg.get("model", 0)
        self.oem = cfg.get("oem", 0)
        self.variant = cfg.get("variant", 0)
        self.extra = bytes.fromhex(cfg.get("extra", "00000000"))
        self.extension = cfg.get("extension", True)
        self.user = wire_text(cfg.get("user", "admin"))
        self.password = wire_text(cfg.get("password", ""))
        self.block_size = COMPACT_SIZE if self.model == 1 else FULL_SIZE
        if "block_hex" in cfg:
            self.block = bytes.fromhex(cfg["block_hex"])
        else:
            encode = encode_compact if self.model == 1 else encode_full
            self.block = encode(cfg.get("block", {}))
        # Reply shapes that a controller may use and the module must take.
        self.pack_crc = cfg.get("pack_crc", True)            # trailing checksum of the page reply
        self.corrupt_block_crc = cfg.get("corrupt_block_crc", False)
        self.extension_bytes = cfg.get("extension_bytes", 7)  # 6: the shortest extension counted
        # Misbehaviour the module must survive: a forged login reply naming
        # another CPU ID sent from this controller's address before the true
        # one, and a password change made but never answered.
        self.forge_login_cpu_id = cfg.get("forge_login_cpu_id")
        self.mute_set_password = cfg.get("mute_set_password", False)
        self.logged_in = False
        self.reboots = 0

    def state(self):
        decode = decode_compact if self.block_size == COMPACT_SIZE else decode_full
        return {"address": self.address, "cpu_id": show_text(self.cpu_id), "user": show_text(self.user),
                "password": show_text(self.password), "logged_in": self.logged_in,
                "reboots": self.reboots, "block_hex": self.block.hex(), "block": decode(self.block)}

    # Each handler returns (reply fields, status for the log) or None for no answer.
    def answer_search(self, req, entry):
        fields = text_field(self.name) + text_field(self.cpu_id) + self.mac
        if self.extension:
            extension = bytes([self.model, self.oem, self.variant]) + self.extra[:4].ljust(4, b"\0")
            fields += extension[:self.extension_bytes]
        return fields, None

    def answer_login(self, req, entry):
        if req["user"] != self.user:
            status = 1
        elif req["password"] != self.password:
            status = 2
        else:
            status = 0
            self.logged_in = True
        return text_field(self.cpu_id) + bytes([status]), status

    def answer_set_password(self, req, entry):
        if req["old_user"] == self.user and req["old_password"] == self.password:
            self.user, self.password = req["new_user"], req["new_password"]
            status = 0
        else:
            status = 1
        if self.mute_set_password:
            return None
        return text_field(self.cpu_id) + bytes([status]), status

    def answer_transmit(self, req, entry):
        if not self.logged_in:
            return text_field(self.cpu_id) + bytes([1]), 1
        problems = entry["problems"]
        command, data = parse_pack(req["block"], problems)
        entry["page_command"] = command
        if command == PAGE_READ:
            if data:
                problems.append("read pack carries %d data bytes" % len(data))
            crc = param_block_crc(self.block) ^ (0x0101 if self.corrupt_block_crc else 0)
            page = page_reply(PAGE_READ, self.block + le16(crc), self.pack_crc)
        elif command == PAGE_WRITE:
            self.store_written_block(data, entry)
            page = page_reply(PAGE_WRITE, b"")
        elif command == PAGE_0035:
            page = page_reply(PAGE_0035, b"")
        else:
            problems.append("unknown page command %02X" % command)
            return text_field(self.cpu_id) + bytes([2]), 2
        return text_field(self.cpu_id) + bytes([0, len(page)]) + page, 0

    def store_written_block(self, data, entry):
        problems = entry["problems"]
        if len(data) != self.block_size + 2:
            problems.append("write carries %d bytes, expected a %d-byte block and its checksum"
                            % (len(data), self.block_size))
            return
        block, crc = data[:-2], data[-2] | (data[-1] << 8)
        if crc != param_block_crc(block):
            problems.append("block checksum %04X, expected %04X" % (crc, param_block_crc(block)))
            return
        self.block = bytes(block)
        decode = decode_compact if self.block_size == COMPACT_SIZE else decode_full
        entry["written_block_hex"] = self.block.hex()
        entry["written"] = decode(self.block)

    def answer_logout_reset(self, req, entry):
        if req["param"] not in (0, 1):
            return text_field(self.cpu_id) + bytes([1]), 1
        if req["param"] == 0:
            self.reboots += 1
        self.logged_in = False
        return text_field(self.cpu_id) + bytes([0]), 0


HANDLERS = {CMD_SEARCH: Controller.answer_search, CMD_LOGIN: Controller.answer_login,
            CMD_SET_PASSWORD: Controller.answer_set_password, CMD_TRANSMIT: Controller.answer_transmit,
            CMD_LOGOUT_RESET: Controller.answer_logout_reset}


def loggable(req):
    out = {}
    for k, v in req.items():
        if isinstance(v, (bytes, bytearray)):
            out[k] = show_text(v) if k != "block" else v.hex()
            if k != "block":
                out[k + "_hex"] = v.hex()
        else:
            out[k] = v
    return out


class Peer:
    def __init__(self, config, log_path):
        self.controllers = [Controller(c) for c in config["controllers"]]
        self.by_address = {c.address: c for c in self.controllers}
        self.port = config.get("port", CONTROLLER_PORT)
        self.key = 0x5A
        self.log_path = log_path
        self.entries = []
        self.outbox = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        self.sock.bind(("0.0.0.0", self.port))

    def next_key(self):
        self.key = self.key % 254 + 1
        return self.key

    def write_log(self):
        if not self.log_path:
            return
        doc = {"requests": self.entries, "controllers": [c.state() for c in self.controllers]}
        tmp = self.log_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=1)
        os.replace(tmp, self.log_path)

    def handle(self, datagram, sender, dest, ifindex):
        entry = {"from": "%s:%d" % sender, "to": dest, "length": len(datagram),
                 "interface": ifindex, "datagram_hex": datagram.hex(), "problems": [], "answers": []}
        self.entries.append(entry)
        try:
            frame, key = unwrap(datagram, entry["problems"])
            entry["key"] = key
            req = parse_request(frame, entry["problems"])
            entry.update(loggable(req))
            targets = self.controllers if dest not in self.by_address else [self.by_address[dest]]
            for c in targets:
                self.answer(c, req, entry, sender)
        except Malformed as e:
            entry["problems"].append(str(e))
        # The log is complete before any reply leaves: whoever reacts to a
        # reply finds the request in it.
        self.write_log()
        for reply, source in self.outbox:
            pktinfo = struct.pack("@i4s4s", 0, socket.inet_aton(source), bytes(4))
            self.sock.sendmsg([reply], [(socket.IPPROTO_IP, IP_PKTINFO, pktinfo)], 0, sender)
        self.outbox.clear()

    def answer(self, controller, req, entry, sender):
        handler = HANDLERS.get(req["code"])
        if handler is None:
            return
        if req["code"] != CMD_SEARCH and req["target"] != controller.cpu_id:
            return
        if req["code"] == CMD_LOGIN and controller.forge_login_cpu_id:
            forged = text_field(wire_text(controller.forge_login_cpu_id)) + bytes([0])
            self.outbox.append((wrap(build_reply(CMD_LOGIN, req["transaction"], forged),
                                     self.next_key()), controller.address))
        result = handler(controller, req, entry)
        if result is None:
            return
        fields, status = result
        reply = wrap(build_reply(req["code"], req["transaction"], fields), self.next_key())
        self.outbox.append((reply, controller.address))
        entry["answers"].append({"controller": show_text(controller.cpu_id), "status": status,
                                 "reply_hex": reply.hex()})

    def serve(self, ready_path):
        stop = {"now": False}

        def on_signal(*_):
            stop["now"] = True
        signal.signal(signal.SIGTERM, on_signal)
        signal.signal(signal.SIGINT, on_signal)
        self.write_log()
        if ready_path:
            with open(ready_path, "w") as f:
                f.write("ready\n")
        print("controller_peer: %d controllers on port %d" % (len(self.controllers), self.port), flush=True)
        while not stop["now"]:
            try:
                readable, _, _ = select.select([self.sock], [], [], 0.2)
            except InterruptedError:
                continue
            if not readable:
                continue
            data, anc, _, sender = self.sock.recvmsg(2048, socket.CMSG_SPACE(12))
            dest, ifindex = None, None
            for level, kind, value in anc:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(value) >= 12:
                    ifindex, _, addr = struct.unpack("@i4s4s", value[:12])
                    dest = socket.inet_ntoa(addr)
            self.handle(data, sender, dest, ifindex)
        self.write_log()


def main(argv):
    ap = argparse.ArgumentParser(description="Independent controller peer")
    ap.add_argument("--config")
    ap.add_argument("--log")
    ap.add_argument("--ready")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args(argv)
    if args.self_test:
        import unittest
        here = os.path.dirname(os.path.abspath(__file__))
        sys.path.insert(0, here)
        suite = unittest.defaultTestLoader.loadTestsFromName("test_controller_peer")
        return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1
    if not args.config:
        ap.error("--config is required")
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    Peer(config, args.log).serve(args.ready)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
