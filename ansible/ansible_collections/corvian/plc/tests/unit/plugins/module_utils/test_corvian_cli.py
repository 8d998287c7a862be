# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The collection's shared code: command lines, corvian's results, private files."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import shutil
import stat
import sys
import tempfile
import unittest

COLLECTIONS = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 7))
if COLLECTIONS not in sys.path:
    sys.path.insert(0, COLLECTIONS)

from ansible_collections.corvian.plc.plugins.module_utils import corvian_cli  # noqa: E402

FULL = "0032FFD84D4E535000000001"


class SharedCode(unittest.TestCase):
    def test_plan_errors_name_every_field_once(self):
        cases = [
            ([{"field": "ip", "message": "ip: '1.2.3' is no IPv4 address"}],
             "plan refused: ip: '1.2.3' is no IPv4 address"),
            ([{"field": "tcp.port", "message": "8001 is used by the controller"}],
             "plan refused: tcp.port: 8001 is used by the controller"),
            ([{"field": "bogus", "message": "\"bogus\" is no field"},
              {"field": None, "message": "two rows give one IP"}],
             "plan refused: \"bogus\" is no field; two rows give one IP"),
        ]
        for errors, text in cases:
            with self.subTest(errors=errors):
                self.assertEqual(corvian_cli.describe_plan_errors(errors), text)

    def test_reason_is_the_last_stderr_line_without_the_program_name(self):
        cases = [("", ""), ("corvian: no user name: give --user\n", "no user name: give --user"),
                 ("PRESS-1, full:\n  ip: a -> b\ncorvian: PRESS-1: refused\n\n", "PRESS-1: refused"),
                 ("The following argument was not expected: --json\n"
                  "Run with --help for more information.\n",
                  "The following argument was not expected: --json")]
        for err, reason in cases:
            with self.subTest(err=err):
                self.assertEqual(corvian_cli.reason_of(err), reason)

    def test_one_result_entry_or_the_failure(self):
        good = {"controllers": [{"outcome": "changed"}]}
        self.assertEqual(corvian_cli.controller_entry(good), {"outcome": "changed"})
        cases = [([], "no result object"),
                 ({"controllers": []}, "0 results"),
                 ({"controllers": [{}, {}]}, "2 results"),
                 ({"planErrors": [{"field": "ip", "message": "bad"}], "controllers": []},
                  "plan refused: ip: bad")]
        for document, part in cases:
            with self.subTest(document=document):
                with self.assertRaises(corvian_cli.CorvianFailure) as caught:
                    corvian_cli.controller_entry(document)
                self.assertIn(part, str(caught.exception))

    def test_entry_failure_gives_the_reason_with_the_controller(self):
        cases = [({"outcome": "changed"}, None), ({"outcome": "already-right"}, None),
                 ({"outcome": "would-change"}, None),
                 ({"outcome": "missing", "label": "X1", "error": "no such controller answered"},
                  "X1: no such controller answered"),
                 ({"outcome": "failed", "label": "P (CPU ID X1)", "error": "P (CPU ID X1): gone"},
                  "P (CPU ID X1): gone"),
                 ({"outcome": "failed", "error": None}, "failed"),
                 ({"outcome": "odd"}, "corvian apply gave an unknown outcome 'odd'")]
        for entry, reason in cases:
            with self.subTest(entry=entry):
                self.assertEqual(corvian_cli.entry_failure(entry), reason)

    def test_diff_lines_per_field(self):
        changes = corvian_cli.changes_of({"changes": [
            {"field": "ip", "before": "1.1.1.1", "after": "2.2.2.2"},
            {"field": "tcp.enabled", "before": False, "after": True}]})
        diff = corvian_cli.diff_of(changes, "P1")
        self.assertEqual(diff["before"], "ip: 1.1.1.1\ntcp.enabled: off\n")
        self.assertEqual(diff["after"], "ip: 2.2.2.2\ntcp.enabled: on\n")
        self.assertIn("P1", diff["before_header"])

    def test_private_file_is_0600_and_gone_afterwards(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        old = os.umask(0)
        try:
            with corvian_cli.private_file(folder, "pw", "x\n") as path:
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                with open(path) as f:
                    self.assertEqual(f.read(), "x\n")
        finally:
            os.umask(old)
        self.assertEqual(os.listdir(folder), [])

    def test_private_file_never_writes_through_a_link(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        victim = os.path.join(folder, "victim")
        open(victim, "w").close()
        os.symlink(victim, os.path.join(folder, "pw"))
        with self.assertRaises(OSError):
            with corvian_cli.private_file(folder, "pw", "secret"):
                pass
        with open(victim) as f:
            self.assertEqual(f.read(), "")

    def test_command_lines(self):
        params = {"corvian": "/opt/corvian", "adapter": "10.0.0.5", "factory": None,
                  "rounds": 5, "user": "admin", "cpu_id": FULL}
        self.assertEqual(corvian_cli.search_command(params),
                         ["/opt/corvian", "--adapter", "10.0.0.5", "search", "--json",
                          "--rounds", "5"])
        self.assertEqual(corvian_cli.apply_command(params, "p.json", True, "pw"),
                         ["/opt/corvian", "--adapter", "10.0.0.5", "apply", "p.json", "--json",
                          "--dry-run", "--rounds", "5", "--user", "admin", "--password-file",
                          "pw"])
        self.assertIn("--yes", corvian_cli.apply_command(params, "p.json", False, "pw"))
        params.update(timeout=42.5, rounds=None)
        self.assertEqual(corvian_cli.apply_command(params, "p.json", False, None, "c.csv")[-4:],
                         ["--deadline", "42.5", "--credentials", "c.csv"])
        params["wait_timeout"] = 90
        self.assertEqual(corvian_cli.reboot_command(params, FULL, "admin", "pw"),
                         ["/opt/corvian", "--adapter", "10.0.0.5", "reboot", FULL, "--user",
                          "admin", "--password-file", "pw", "--wait", "--wait-timeout", "90"])
        self.assertNotIn("--wait", corvian_cli.reboot_command(params, FULL, "admin", "pw", False))

    def test_seconds_as_corvian_reads_them(self):
        for seconds, text in ((60, "60"), (60.0, "60"), (2.5, "2.5"), (0.0001, "0.001"),
                              (1e-7, "0.001"), (3300.125, "3300.125"), (1e6, "1000000")):
            with self.subTest(seconds=seconds):
                self.assertEqual(corvian_cli.seconds_text(seconds), text)

    def test_a_cpu_id_that_yaml_made_a_number_is_refused(self):
        cases = [(29975959119778021391, corvian_cli.NUMBER_CPU_ID),
                 (17, corvian_cli.NUMBER_CPU_ID), (1.5e20, corvian_cli.NUMBER_CPU_ID),
                 (True, "the CPU ID is true or false: quote it"),
                 ("", "the CPU ID is no text"), (["x"], "the CPU ID is no text"),
                 ("003200000000000000000017", None), ("hex:B0A1", None)]
        for value, problem in cases:
            with self.subTest(value=value):
                self.assertEqual(corvian_cli.cpu_id_problem(value), problem)

    def test_credentials_keep_separators_quotes_and_spaces_of_a_password(self):
        rows = [("A1", "admin", ' pass, "with" ;quotes '), ("hex:B0A1", "op", "plain")]
        text = corvian_cli.credentials_text(rows)
        self.assertTrue(text.startswith('"cpuId","user","password"\n'))
        import csv
        import io
        self.assertEqual([tuple(r) for r in csv.reader(io.StringIO(text))][1:], rows)

    def test_the_seconds_of_a_wait(self):
        self.assertEqual(corvian_cli.waited_seconds(
            "P (CPU ID X)\nP: rebooting\nP: answers the search again after 4.2 s\n"), 4.2)
        self.assertIsNone(corvian_cli.waited_seconds("P: rebooting\n"))
