#!/usr/bin/env python3
"""Byte vectors of the wire format, checked against the controller peer."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import controller_peer as p  # noqa: E402


def hx(text):
    return bytes.fromhex(text)


class EnvelopeTest(unittest.TestCase):
    def test_wrap_of_empty_frame_is_length_one_and_key(self):
        self.assertEqual(p.wrap(b"", 0x33), hx("00 01 33"))

    def test_search_request_envelope_is_14_bytes_from_00_0C(self):
        env = p.wrap(bytes(11), 7)
        self.assertEqual(len(env), 14)
        self.assertEqual(env[:2], hx("00 0C"))

    def test_unwrap_returns_the_wrapped_frame(self):
        for key in (1, 0x5A, 254):
            for frame in (b"", b"\x00", bytes(range(200))):
                problems = []
                self.assertEqual(p.unwrap(p.wrap(frame, key), problems), (frame, key))
                self.assertEqual(problems, [])

    def test_envelope_announcing_more_than_received_is_refused(self):
        datagram = hx("00 14") + bytes(8)  # L = 20, 10 bytes in all
        with self.assertRaises(p.Malformed):
            p.unwrap(datagram, [])

    def test_forbidden_keys_are_noted(self):
        for key in (0, 255):
            problems = []
            p.unwrap(p.wrap(b"\x01\x02", key), problems)
            self.assertEqual(len(problems), 1, key)

    def test_modbus_checksum(self):
        self.assertEqual(p.crc16_modbus(b"123456789"), 0x4B37)
        self.assertEqual(p.crc16_modbus(b""), 0xFFFF)

    def test_reply_frame_check(self):
        cases = [(hx("00 03 FF FF"), -1),        # length field below 4
                 (hx("00 08 FF FF"), -1),        # larger than the count
                 (hx("00 04 FF FF"), 1),         # no bytes: checksum FF FF
                 (hx("00 04 FF FE"), 0)]
        for frame, expected in cases:
            self.assertEqual(p.check_reply(frame), expected, frame.hex())

    def test_built_replies_check_and_count_the_whole_frame(self):
        frame = p.build_reply(2, 0x1234, p.text_field(b"A1") + b"\x00")
        self.assertEqual((frame[0] << 8) | frame[1], len(frame))
        self.assertEqual(p.check_reply(frame), 1)


class RequestTest(unittest.TestCase):
    def parse(self, frame):
        problems = []
        req = p.parse_request(frame, problems)
        self.assertEqual(problems, [])
        return req

    def test_logout_request(self):
        req = self.parse(hx("00 09 05 12 34 02 41 31 01 79 4A"))
        self.assertEqual((req["command"], req["transaction"], req["target"], req["param"]),
                         ("logout_reset", 0x1234, b"A1", 1))

    def test_login_request_with_empty_texts(self):
        req = self.parse(hx("00 0B 02 12 34 02 41 31 00 00 0A 55 90"))
        self.assertEqual((req["target"], req["user"], req["password"], req["terminator"]), (b"A1", b"", b"", 0x0A))

    def test_search_request(self):
        for oem in (0, 1, 0x7F, 0xFF):
            body = bytes([1, 0x12, 0x34, oem, 0, 0, 0])
            crc = p.crc16_modbus(body)
            req = self.parse(hx("00 09") + body + bytes([crc & 0xFF, crc >> 8]))
            self.assertEqual((req["command"], req["transaction"], req["oem"]), ("search", 0x1234, oem))

    def test_transmit_of_the_read_pack(self):
        req = self.parse(hx("00 14 04 12 34 02 41 31 00 0A 01 0D 00 04 00 21 80 00 9D 0D 5B 49"))
        self.assertEqual(req["block"], hx("01 0D 00 04 00 21 80 00 9D 0D"))
        problems = []
        self.assertEqual(p.parse_pack(req["block"], problems), (0x21, b""))
        self.assertEqual(problems, [])

    def test_long_target_is_cut_to_its_length_byte(self):
        target = bytes([0x41]) * 300
        body = bytes([5, 0, 1]) + bytes([300 % 256]) + target[:300 % 256] + b"\x01"
        crc = p.crc16_modbus(body)
        frame = bytes([0, len(body) + 2]) + body + bytes([crc & 0xFF, crc >> 8])
        self.assertEqual(len(self.parse(frame)["target"]), 44)

    def test_transmit_block_of_195_bytes(self):
        pack = self.write_pack(p.FULL_SIZE)
        self.assertEqual(len(pack), 195)
        self.assertEqual(pack[3], 0xBD)
        body = bytes([4, 0x12, 0x34, 2]) + b"A1" + hx("00 C3") + pack
        crc = p.crc16_modbus(body)
        length = len(body) + 2
        frame = bytes([length >> 8, length & 0xFF]) + body + bytes([crc & 0xFF, crc >> 8])
        self.assertEqual(self.parse(frame)["block"], pack)

    def test_compact_write_pack_is_46_bytes_with_count_28(self):
        pack = self.write_pack(p.COMPACT_SIZE)
        self.assertEqual((len(pack), pack[3]), (46, 0x28))

    @staticmethod
    def write_pack(size):
        block = bytes(range(size))
        data = block + p.le16(p.param_block_crc(block))
        head = bytes([1, 0x0D, 0, (len(data) + 4) & 0xFF, 0, 0x20, 0x80, 0])
        crc = p.crc16_modbus(head + data)
        return head + data + bytes([crc & 0xFF, crc >> 8])

    def test_bad_checksum_and_length_are_noted(self):
        problems = []
        p.parse_request(hx("00 09 05 12 34 02 41 31 01 79 4B"), problems)
        p.parse_request(hx("00 0A 05 12 34 02 41 31 01 79 4A"), problems)
        self.assertEqual(len(problems), 2)


class BlockTest(unittest.TestCase):
    def test_block_checksum_vectors(self):
        for crc in (p.param_block_crc, p.param_block_crc_bytewise):
            self.assertEqual(crc(b"123456789"), 0x7C4E)
            self.assertEqual(crc(b"abc"), 0x8E17)
            self.assertEqual(crc(b""), 0x00F0)
        self.assertEqual(p.le16(0x7C4E), hx("4E 7C"))

    def test_bitwise_and_bytewise_checksums_agree(self):
        data = bytes((i * 37 + 11) & 0xFF for i in range(300))
        for n in range(0, 300, 7):
            self.assertEqual(p.param_block_crc(data[:n]), p.param_block_crc_bytewise(data[:n]))

    def test_read_replies_carry_the_counts_of_the_layouts(self):
        for size, count in ((p.FULL_SIZE, 189), (p.COMPACT_SIZE, 40)):
            block = bytes(size)
            page = p.page_reply(0x21, block + p.le16(p.param_block_crc(block)))
            self.assertEqual(page[3], count)
            self.assertEqual((page[4] << 8) | page[5], 0x0021)
            self.assertEqual(page[8:8 + size], block)
            self.assertEqual(page[count + 2] | page[count + 3] << 8, p.param_block_crc(block))
            self.assertLessEqual(len(page), 255)

    def test_full_block_round_trip_and_offsets(self):
        fields = {"dhcp": 1, "ip": "192.168.0.1", "mask": "255.255.255.0", "gateway": "192.168.0.254",
                  "web_enabled": 1, "web_port": 0x8000, "max_clients": 3, "tcp_enabled": 1, "tcp_port": 8001,
                  "tcp_keepalive": 0xFFFFFFFF, "tcp_timeout": 9, "udp_enabled": 1, "udp_port": 8002,
                  "udp_timeout": 12, "target_count": 5, "mac": "02-11-22-33-44-55", "protocol": 2,
                  "targets": [{"enabled": 1, "type": 1, "ip": "10.0.0.%d" % i, "port": 9000 + i,
                               "keepalive": i, "timeout": 100 + i} for i in range(8)]}
        b = p.encode_full(fields)
        self.assertEqual(len(b), 183)
        self.assertEqual(b[1:5], hx("C0 A8 00 01"))
        self.assertEqual(b[14:16], hx("00 80"))
        self.assertEqual(b[172:178], hx("02 11 22 33 44 55"))
        self.assertEqual(b[180], 2)
        self.assertEqual(b[60 + 4 * 7:64 + 4 * 7], hx("0A 00 00 07"))
        decoded = p.decode_full(b)
        decoded.pop("reserved_nonzero")
        self.assertEqual(decoded, fields)

    def test_compact_block_round_trip(self):
        fields = {"flags": 0x06, "ip": "192.168.0.201", "mask": "255.255.255.0", "gateway": "192.168.0.1",
                  "constant": 1, "keepalive": 5, "timeout": 10, "socket1_flags": 0x07, "socket1_port": 8000,
                  "socket2_flags": 0x03, "socket2_src_port": 8001, "socket2_dst_port": 8002,
                  "socket2_dst_ip": "192.168.0.202"}
        b = p.encode_compact(fields)
        self.assertEqual(len(b), 34)
        self.assertEqual(b[30:34], hx("C0 A8 00 CA"))
        decoded = p.decode_compact(b)
        decoded.pop("reserved_nonzero")
        self.assertEqual(decoded, fields)


class ControllerTest(unittest.TestCase):
    def controller(self, **over):
        cfg = {"address": "198.18.1.1", "cpu_id": "A1", "user": "admin", "password": "pw", "model": 0}
        cfg.update(over)
        return p.Controller(cfg)

    def entry(self):
        return {"problems": []}

    def test_login_statuses(self):
        c = self.controller()
        for user, password, status in ((b"x", b"pw", 1), (b"admin", b"x", 2), (b"admin", b"pw", 0)):
            fields, got = c.answer_login({"user": user, "password": password}, self.entry())
            self.assertEqual(got, status)
            self.assertEqual(fields, hx("02 41 31") + bytes([status]))
        self.assertTrue(c.logged_in)

    def test_transmit_outside_a_login_answers_status_1(self):
        c = self.controller()
        fields, status = c.answer_transmit({"block": hx("01 0D 00 04 00 21 80 00 9D 0D")}, self.entry())
        self.assertEqual(status, 1)

    def test_write_stores_the_block_and_read_returns_it(self):
        for model, size in ((0, p.FULL_SIZE), (1, p.COMPACT_SIZE)):
            c = self.controller(model=model)
            c.logged_in = True
            entry = self.entry()
            block = bytes((i * 3) & 0xFF for i in range(size))
            c.answer_transmit({"block": self.pack_of(block)}, entry)
            self.assertEqual(entry["problems"], [])
            self.assertEqual(c.block, block)
            fields, status = c.answer_transmit({"block": hx("01 0D 00 04 00 21 80 00 9D 0D")}, self.entry())
            self.assertEqual(status, 0)
            page = fields[5:]
            self.assertEqual(fields[4], len(page))
            self.assertEqual(page[8:8 + size], block)

    @staticmethod
    def pack_of(block):
        data = block + p.le16(p.param_block_crc(block))
        head = bytes([1, 0x0D, 0, (len(data) + 4) & 0xFF, 0, 0x20, 0x80, 0])
        crc = p.crc16_modbus(head + data)
        return head + data + bytes([crc & 0xFF, crc >> 8])

    def test_write_with_a_wrong_block_checksum_is_not_stored(self):
        c = self.controller()
        c.logged_in = True
        before = c.block
        pack = bytearray(self.pack_of(bytes(p.FULL_SIZE)))
        pack[8 + p.FULL_SIZE] ^= 1
        crc = p.crc16_modbus(bytes(pack[:-2]))
        pack[-2:] = bytes([crc & 0xFF, crc >> 8])
        entry = self.entry()
        c.answer_transmit({"block": bytes(pack)}, entry)
        self.assertEqual(c.block, before)
        self.assertEqual(len(entry["problems"]), 1)

    def test_set_password_needs_the_old_credentials(self):
        c = self.controller()
        req = {"old_user": b"admin", "old_password": b"no", "new_user": b"n", "new_password": b"m"}
        self.assertEqual(c.answer_set_password(req, self.entry())[1], 1)
        req["old_password"] = b"pw"
        self.assertEqual(c.answer_set_password(req, self.entry())[1], 0)
        self.assertEqual((c.user, c.password), (b"n", b"m"))

    def test_logout_and_reboot(self):
        c = self.controller()
        for param, reboots in ((1, 0), (0, 1)):
            c.logged_in = True
            self.assertEqual(c.answer_logout_reset({"param": param}, self.entry())[1], 0)
            self.assertFalse(c.logged_in)
            self.assertEqual(c.reboots, reboots)

    def test_search_reply_fields(self):
        c = self.controller(name="PLC", mac="02-11-22-33-44-55", model=1, oem=7, variant=3, extra="01020304")
        fields, _ = c.answer_search({}, self.entry())
        self.assertEqual(fields, hx("03") + b"PLC" + hx("02") + b"A1" + hx("02 11 22 33 44 55 01 07 03 01 02 03 04"))

    def test_configured_texts_go_on_the_wire_in_gbk_and_hex_stays_raw(self):
        c = self.controller(name="泵站", cpu_id={"hex": "80ff"}, user="操作员", password="密码")
        fields, _ = c.answer_search({}, self.entry())
        self.assertEqual(fields[:8], hx("04 B1 C3 D5 BE 02 80 FF"))
        for user, password, status in (("操作员".encode("utf-8"), "密码".encode("utf-8"), 1),
                                       (hx("B2 D9 D7 F7 D4 B1"), hx("C3 DC C2 EB"), 0)):
            self.assertEqual(c.answer_login({"user": user, "password": password}, self.entry())[1], status)
        # Shown as GBK, also where the bytes happen to be valid UTF-8 (D5 BE).
        self.assertEqual(p.show_text(hx("50 55 4D 50 D5 BE")), "PUMP站")

    def test_short_extension_and_bare_page_reply(self):
        c = self.controller(model=1, oem=7, extension_bytes=6, pack_crc=False)
        fields, _ = c.answer_search({}, self.entry())
        self.assertEqual(fields[-6:], hx("01 07 00 00 00 00"))
        c.logged_in = True
        fields, _ = c.answer_transmit({"block": hx("01 0D 00 04 00 21 80 00 9D 0D")}, self.entry())
        self.assertEqual(fields[4], 8 + p.COMPACT_SIZE + 2)


if __name__ == "__main__":
    unittest.main()
