# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The modules run as Ansible runs them (a JSON arguments file, a child
process) against fake_corvian.py, the test double of the corvian program."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

UNIT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
COLLECTIONS = os.path.abspath(os.path.join(UNIT, *[os.pardir] * 5))
if COLLECTIONS not in sys.path:
    sys.path.insert(0, COLLECTIONS)

from ansible_collections.corvian.plc.plugins.module_utils import corvian_cli  # noqa: E402

FAKE = os.path.join(UNIT, "fake_corvian.py")
PASSWORD = "Pl4nt-s3cret"
FULL = "0032FFD84D4E535000000001"
COMPACT = "0032FFD84D4E535000000002"
# What each module's result holds besides Ansible's own keys.
RETURNED = {"controller": {"outcome", "controller", "changes", "rebooted", "msg"},
            "controllers": {"controllers", "summary", "msg"},
            "controller_info": {"controllers", "msg"},
            "reboot": {"rebooted", "controller", "msg", "waited"}}


def plant():
    return {"controllers": [
        {"cpuId": FULL, "name": "PRESS-1", "ip": "198.18.1.1", "family": "full",
         "user": "admin", "password": PASSWORD,
         "fields": {"dhcp": "off", "ip": "192.168.0.10", "mask": "255.255.255.0",
                    "gateway": "192.168.0.1", "tcp.enabled": "off", "tcp.port": "8001"}},
        {"cpuId": COMPACT, "name": "CONVEYOR-1", "ip": "198.18.1.2", "family": "compact",
         "user": "admin", "password": PASSWORD,
         "fields": {"dhcp": "off", "ip": "192.168.0.20", "mask": "255.255.255.0",
                    "gateway": "192.168.0.1", "keepalive": "5", "timeout": "10"}},
    ]}


class ModuleRun(unittest.TestCase):
    """Runs a module in a child process as Ansible does, with the double on a plant."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="corvian-collection-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.tmpdir = os.path.join(self.folder, "task-tmp")
        os.mkdir(self.tmpdir, 0o700)
        self.state = os.path.join(self.folder, "plant.json")
        self.write_plant(plant())

    def write_plant(self, doc):
        with open(self.state, "w") as f:
            json.dump(doc, f)

    def plant(self):
        with open(self.state) as f:
            return json.load(f)

    def controller(self, cpu_id):
        return next(c for c in self.plant()["controllers"] if c["cpuId"] == cpu_id)

    def run_module(self, name, args, check=False, diff=False, secrets=()):
        arguments = dict(args, _ansible_check_mode=check, _ansible_diff=diff,
                         _ansible_tmpdir=self.tmpdir, _ansible_remote_tmp=self.tmpdir,
                         _ansible_keep_remote_files=False)
        arguments.setdefault("corvian", FAKE)
        path = os.path.join(self.folder, "args.json")
        with open(path, "w") as f:
            json.dump({"ANSIBLE_MODULE_ARGS": arguments}, f)
        environment = dict(os.environ, PYTHONPATH=COLLECTIONS, FAKE_CORVIAN_STATE=self.state)
        environment.pop("CORVIAN_PASSWORD", None)
        run = subprocess.run(
            [sys.executable, "-m", "ansible_collections.corvian.plc.plugins.modules." + name,
             path], env=environment, capture_output=True, text=True, timeout=60)
        for secret in (PASSWORD,) + tuple(secrets):
            self.assertNotIn(secret, run.stdout + run.stderr)
        result = json.loads(run.stdout)
        self.assertEqual(os.listdir(self.tmpdir), [], "the task's files stay behind")
        return result

    def set_controller(self, settings, cpu_id=FULL, **extra):
        args = dict(cpu_id=cpu_id, user="admin", password=PASSWORD, settings=settings)
        args.update(extra)
        return args

    def calls(self):
        return self.plant().get("calls", [])

    def reboot_args(self, **extra):
        return dict(dict(cpu_id=COMPACT, user="admin", password=PASSWORD), **extra)

    def many(self, cpu_ids, settings=None):
        return dict(user="admin", password=PASSWORD, controllers=[
            dict(cpu_id=cpu_id, settings=(settings or {}).get(cpu_id, {})) for cpu_id in cpu_ids])


class ControllerInfo(ModuleRun):
    def test_lists_the_search_result_and_changes_nothing(self):
        result = self.run_module("controller_info", {"adapter": "198.18.0.1", "rounds": 4},
                                 check=True)
        self.assertFalse(result["changed"])
        self.assertLessEqual(RETURNED["controller_info"], set(result))
        self.assertEqual([c["cpuId"]["text"] for c in result["controllers"]], [FULL, COMPACT])
        self.assertEqual(result["controllers"][1]["family"], "compact")
        self.assertEqual(self.calls()[0]["argv"],
                         ["--adapter", "198.18.0.1", "search", "--json", "--rounds", "4"])

    def test_rounds_out_of_range_are_refused_before_corvian_runs(self):
        for module, extra in (("controller_info", {}), ("controller", self.set_controller({})),
                              ("reboot", self.reboot_args()),
                              ("controllers", self.many([FULL]))):
            for rounds in (0, 101):
                with self.subTest(module=module, rounds=rounds):
                    result = self.run_module(module, dict(extra, rounds=rounds))
                    self.assertTrue(result["failed"])
                    self.assertIn("rounds is at least 1", result["msg"])
        self.assertEqual(self.calls(), [])

    def test_a_missing_program_fails_by_its_name(self):
        result = self.run_module("controller_info", {"corvian": "/nonexistent/corvian"})
        self.assertTrue(result["failed"])
        self.assertIn("/nonexistent/corvian", result["msg"])


class Controller(ModuleRun):
    def test_an_integer_cpu_id_is_refused_before_corvian_runs(self):
        # 003200000000000000000017 unquoted: YAML's octal reading of it.
        for module, args in (("controller", self.set_controller({"ip": "10.3.0.11"})),
                             ("reboot", self.reboot_args())):
            with self.subTest(module):
                result = self.run_module(module, dict(args, cpu_id=29975959119778021391))
                self.assertTrue(result["failed"])
                self.assertEqual(result["msg"], "quote the CPU ID: YAML read it as a number")
        result = self.run_module("controllers", self.many([FULL, 17]))
        self.assertTrue(result["failed"])
        self.assertIn("controllers[2] (17): quote the CPU ID: YAML read it as a number",
                      result["msg"])
        self.assertEqual(self.calls(), [])

    def test_rounds_and_timeout_reach_corvian(self):
        self.run_module("controller", self.set_controller({"ip": "10.3.0.11"}, rounds=6,
                                                          timeout=50))
        argv = self.calls()[0]["argv"]
        self.assertEqual(argv[argv.index("--rounds") + 1], "6")
        self.assertEqual(argv[argv.index("--deadline") + 1], "50")

    def test_check_mode_reports_the_change_writes_nothing_and_diffs(self):
        before = self.controller(FULL)
        result = self.run_module("controller", self.set_controller(
            {"ip": "10.3.0.11", "tcp.enabled": True, "tcp.port": 502, "mask": "255.255.255.0"}),
            check=True, diff=True)
        self.assertTrue(result["changed"])
        self.assertEqual(result["outcome"], "would-change")
        self.assertEqual({c["field"] for c in result["changes"]}, {"ip", "tcp.enabled", "tcp.port"})
        self.assertEqual(result["diff"]["before"],
                         "ip: 192.168.0.10\ntcp.enabled: off\ntcp.port: 8001\n")
        self.assertEqual(result["diff"]["after"], "ip: 10.3.0.11\ntcp.enabled: on\ntcp.port: 502\n")
        self.assertEqual(self.controller(FULL)["fields"], before["fields"])
        argv = self.calls()[0]["argv"]
        self.assertIn("--dry-run", argv)
        self.assertNotIn("--yes", argv)

    def test_apply_then_again_is_changed_then_ok(self):
        args = self.set_controller({"ip": "10.3.0.11", "tcp.port": "502"})
        first = self.run_module("controller", args)
        self.assertTrue(first["changed"])
        self.assertEqual(first["outcome"], "changed")
        self.assertEqual(first["controller"], "PRESS-1 (CPU ID %s, 198.18.1.1)" % FULL)
        self.assertEqual(self.controller(FULL)["fields"]["ip"], "10.3.0.11")
        self.assertNotIn("diff", first)  # only with --diff
        self.assertLessEqual(RETURNED["controller"], set(first))
        second = self.run_module("controller", args, diff=True)
        self.assertFalse(second["changed"])
        self.assertEqual(second["outcome"], "already-right")
        self.assertEqual(second["changes"], [])
        self.assertNotIn("diff", second)
        self.assertEqual(self.controller(FULL)["writes"], 1)
        self.assertIn("--yes", self.calls()[0]["argv"])

    def test_the_password_goes_through_a_private_file_only(self):
        result = self.run_module("controller", self.set_controller({"ip": "10.3.0.11"}))
        self.assertEqual(result["invocation"]["module_args"]["password"],
                         "VALUE_SPECIFIED_IN_NO_LOG_PARAMETER")
        call = self.calls()[0]
        self.assertFalse(call["passwordFromEnvironment"])
        self.assertEqual(call["passwordFileMode"], "600")
        self.assertTrue(call["passwordFileRegular"])
        self.assertTrue(call["passwordFile"].startswith(self.tmpdir))
        for arg in call["argv"]:
            self.assertNotIn(PASSWORD, arg)

    def test_refusals_fail_with_corvian_s_reason(self):
        cases = [
            ("unknown field", self.set_controller({"tcp.prot": 502}), "\"tcp.prot\" is no field"),
            ("bad value", self.set_controller({"ip": "10.3.0.300"}), "ip: '10.3.0.300'"),
            ("value of no kind", self.set_controller({"ip": ["10.3.0.3"]}), "\"ip\" takes"),
            ("missing", self.set_controller({"ip": "10.3.0.11"}, cpu_id="NOT-THERE"),
             "NOT-THERE: no such controller answered the search"),
            ("wrong password", dict(self.set_controller({"ip": "10.3.0.11"}), password="nope"),
             "login refused: Password Error!"),
            ("wrong user", dict(self.set_controller({"ip": "10.3.0.11"}), user="root"),
             "login refused: Username Error!"),
            ("other family's field", self.set_controller({"keepalive": 30}),
             "no field \"keepalive\" in the full family (corvian fields lists them)"),
            ("a number with a point", self.set_controller({"tcp.port": 502.7}),
             "tcp.port: '502.7' is no value it takes"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                for check in (True, False):
                    result = self.run_module("controller", args, check=check)
                    self.assertTrue(result.get("failed"), result)
                    self.assertIn(reason, result["msg"])
                    self.assertFalse(result.get("changed"))
        self.assertEqual(self.controller(FULL)["fields"], plant()["controllers"][0]["fields"])

    def test_output_that_is_no_json_fails_with_stderr(self):
        doc = plant()
        doc["faults"] = {"garbage": True}
        self.write_plant(doc)
        result = self.run_module("controller", self.set_controller({"ip": "10.3.0.11"}))
        self.assertTrue(result["failed"])
        self.assertIn("something went wrong", result["msg"])

    def test_a_good_result_with_a_failing_exit_fails(self):
        doc = plant()
        doc["faults"] = {"exit": 130}
        self.write_plant(doc)
        result = self.run_module("controller", self.set_controller({"ip": "10.3.0.11"}))
        self.assertTrue(result["failed"])
        self.assertIn("exit 130", result["msg"])

    def test_reboot_follows_a_write_only(self):
        args = self.set_controller({"keepalive": 30}, cpu_id=COMPACT, reboot=True)
        checked = self.run_module("controller", args, check=True)
        self.assertTrue(checked["changed"])
        self.assertFalse(checked["rebooted"])
        self.assertIn("then a reboot", checked["msg"])
        written = self.run_module("controller", args)
        self.assertTrue(written["rebooted"])
        again = self.run_module("controller", args)
        self.assertFalse(again["changed"])
        self.assertFalse(again["rebooted"])
        self.assertEqual(self.controller(COMPACT)["reboots"], 1)
        reboot_calls = [c for c in self.calls() if "reboot" in c["argv"]]
        self.assertEqual(len(reboot_calls), 1)
        self.assertEqual(reboot_calls[0]["passwordFileMode"], "600")
        # It waits for the controller as corvian.plc.reboot does.
        self.assertEqual(reboot_calls[0]["argv"][-3:], ["--wait", "--wait-timeout", "60"])
        self.assertEqual(written["waited"], 4.1)

    def test_a_rebooted_controller_that_stays_silent_fails_the_task(self):
        doc = plant()
        doc["faults"] = {"silentAfterReboot": True}
        self.write_plant(doc)
        result = self.run_module("controller", self.set_controller(
            {"keepalive": 30}, cpu_id=COMPACT, reboot=True, wait_timeout=7.5))
        self.assertTrue(result["failed"])
        self.assertTrue(result["changed"])
        self.assertIn("did not answer the search within 7.5 s after the reboot", result["msg"])

    def test_a_refused_reboot_fails_but_says_what_was_written(self):
        doc = plant()
        doc["faults"] = {"reboot": "the controller refused the reboot (status 1)"}
        self.write_plant(doc)
        result = self.run_module("controller", self.set_controller({"keepalive": 30},
                                                                   cpu_id=COMPACT, reboot=True))
        self.assertTrue(result["failed"])
        self.assertTrue(result["changed"])
        self.assertIn("written, but the reboot failed", result["msg"])
        self.assertIn("refused the reboot", result["msg"])
        self.assertEqual(result["changes"][0]["field"], "keepalive")

    def test_a_password_with_a_line_break_is_refused_before_corvian_runs(self):
        result = self.run_module("controller", dict(self.set_controller({"ip": "10.3.0.11"}),
                                                    password="a\nb"))
        self.assertTrue(result["failed"])
        self.assertEqual(self.calls(), [])

    def test_the_plan_holds_the_row_as_given(self):
        settings = {"ip": "10.3.0.11", "tcp.enabled": False, "tcp.port": 502}
        self.assertEqual(corvian_cli.plan_document("hex:B0A1", copy.deepcopy(settings)),
                         {"controllers": [dict(cpuId="hex:B0A1", **settings)]})
        result = self.run_module("controller", self.set_controller(
            {"ip": "10.3.0.11"}, cpu_id="hex:" + FULL.encode().hex().upper()))
        self.assertEqual(result["outcome"], "changed")




class Controllers(ModuleRun):
    def test_one_apply_for_every_controller_then_ok(self):
        args = self.many([FULL, COMPACT], settings={
            FULL: {"ip": "10.3.0.11", "tcp.port": 502}, COMPACT: {"keepalive": 30}})
        checked = self.run_module("controllers", args, check=True, diff=True)
        self.assertTrue(checked["changed"])
        self.assertEqual([r["outcome"] for r in checked["controllers"]],
                         ["would-change", "would-change"])
        self.assertEqual(len(checked["diff"]), 2)
        self.assertEqual(checked["diff"][1]["after"], "keepalive: 30\n")
        self.assertEqual(self.controller(FULL)["fields"], plant()["controllers"][0]["fields"])

        written = self.run_module("controllers", args)
        self.assertTrue(written["changed"])
        self.assertLessEqual(RETURNED["controllers"], set(written))
        self.assertEqual(written["summary"]["changed"], 2)
        self.assertEqual(written["controllers"][0]["cpu_id"], FULL)
        self.assertEqual(written["controllers"][0]["controller"],
                         "PRESS-1 (CPU ID %s, 198.18.1.1)" % FULL)
        self.assertEqual(self.controller(FULL)["fields"]["tcp.port"], "502")
        self.assertEqual(self.controller(COMPACT)["fields"]["keepalive"], "30")

        again = self.run_module("controllers", args, diff=True)
        self.assertFalse(again["changed"])
        self.assertNotIn("diff", again)
        self.assertEqual(again["summary"]["already-right"], 2)
        applies = [c for c in self.calls() if "apply" in c["argv"]]
        self.assertEqual(len(applies), 3, "one corvian apply per task")
        self.assertEqual(len(self.calls()), 3)

    def test_a_failed_controller_fails_the_task_after_the_others(self):
        args = self.many(["NOT-THERE", FULL, COMPACT],
                         settings={FULL: {"ip": "10.3.0.11"}, COMPACT: {"keepalive": 30},
                                   "NOT-THERE": {"ip": "10.3.0.99"}})
        args["controllers"][2]["password"] = "wrong"
        result = self.run_module("controllers", args)
        self.assertTrue(result["failed"])
        self.assertTrue(result["changed"])
        self.assertIn("2 of 3 controllers failed", result["msg"])
        self.assertIn("NOT-THERE: no such controller answered the search", result["msg"])
        self.assertIn("CONVEYOR-1 (CPU ID %s, 198.18.1.2): login refused: Password Error!"
                      % COMPACT, result["msg"])
        self.assertEqual([r["outcome"] for r in result["controllers"]],
                         ["missing", "changed", "failed"])
        self.assertEqual(self.controller(FULL)["fields"]["ip"], "10.3.0.11")

    def test_own_passwords_go_in_a_private_credentials_file_only(self):
        doc = plant()
        doc["controllers"][1]["password"] = 'other, "quoted" one '
        doc["controllers"][1]["user"] = "operator"
        self.write_plant(doc)
        args = self.many([FULL, COMPACT], settings={FULL: {"ip": "10.3.0.11"},
                                                    COMPACT: {"keepalive": 30}})
        args["controllers"][1].update(user="operator", password='other, "quoted" one ')
        result = self.run_module("controllers", args, secrets=['other, "quoted" one '])
        self.assertFalse(result.get("failed"), result.get("msg"))
        self.assertEqual(result["summary"]["changed"], 2)
        call = self.calls()[0]
        self.assertEqual(call["passwordFileMode"], "600")
        self.assertEqual(call["credentialsFileMode"], "600")
        self.assertTrue(call["credentialsFile"].startswith(self.tmpdir))
        self.assertEqual(result["invocation"]["module_args"]["controllers"][1]["password"],
                         "VALUE_SPECIFIED_IN_NO_LOG_PARAMETER")

    def test_without_the_task_s_pair_each_controller_brings_its_own(self):
        args = self.many([FULL], settings={FULL: {"ip": "10.3.0.11"}})
        del args["user"], args["password"]
        result = self.run_module("controllers", args)
        self.assertTrue(result["failed"])
        self.assertIn("no user name or password for %s" % FULL, result["msg"])
        self.assertEqual(self.calls(), [])
        args["controllers"][0].update(user="admin", password=PASSWORD)
        result = self.run_module("controllers", args)
        self.assertEqual(result["summary"]["changed"], 1, result.get("msg"))
        self.assertNotIn("--user", self.calls()[0]["argv"])

    def test_a_refused_plan_fails_before_any_write(self):
        args = self.many([FULL, COMPACT], settings={FULL: {"ip": "10.3.0.11"},
                                                    COMPACT: {"tcp.prot": 502}})
        result = self.run_module("controllers", args)
        self.assertTrue(result["failed"])
        self.assertFalse(result["changed"])
        self.assertIn("plan refused: \"tcp.prot\" is no field", result["msg"])
        self.assertNotIn("writes", self.controller(FULL))

    def test_the_deadline_leaves_the_rest_unstarted(self):
        doc = plant()
        doc["faults"] = {"deadlineAfter": 1}
        self.write_plant(doc)
        args = self.many([FULL, COMPACT], settings={FULL: {"ip": "10.3.0.11"},
                                                    COMPACT: {"keepalive": 30}})
        args["timeout"] = 30
        result = self.run_module("controllers", args)
        self.assertTrue(result["failed"])
        self.assertIn("not started: the deadline passed", result["msg"])
        self.assertEqual([r["outcome"] for r in result["controllers"]], ["changed", "failed"])
        argv = self.calls()[0]["argv"]
        self.assertEqual(argv[argv.index("--deadline") + 1], "30")

    def test_reboots_follow_the_writes_and_wait(self):
        args = self.many([FULL, COMPACT], settings={FULL: {"ip": "10.3.0.11"},
                                                    COMPACT: {"keepalive": 30}})
        args["controllers"][1]["reboot"] = True
        args["controllers"][0]["reboot"] = True
        self.write_plant(dict(plant(), controllers=[
            dict(plant()["controllers"][0], fields=dict(plant()["controllers"][0]["fields"],
                                                        ip="10.3.0.11")),
            plant()["controllers"][1]]))
        result = self.run_module("controllers", args)
        self.assertEqual([r["rebooted"] for r in result["controllers"]], [False, True],
                         "only a written controller reboots")
        reboots = [c["argv"] for c in self.calls() if "reboot" in c["argv"]]
        self.assertEqual(len(reboots), 1)
        self.assertIn(COMPACT, reboots[0])
        self.assertIn("--wait", reboots[0])

    def test_a_cpu_id_given_twice_is_refused(self):
        result = self.run_module("controllers", self.many([FULL, FULL]))
        self.assertTrue(result["failed"])
        self.assertIn("controllers[2]: %s is given twice" % FULL, result["msg"])
        self.assertEqual(self.calls(), [])


class Reboot(ModuleRun):
    def test_reboots_and_waits(self):
        result = self.run_module("reboot", self.reboot_args(wait_timeout=90))
        self.assertTrue(result["changed"])
        self.assertLessEqual(RETURNED["reboot"], set(result))
        self.assertEqual(result["waited"], 4.1)
        self.assertEqual(result["controller"], "CONVEYOR-1 (CPU ID %s, 198.18.1.2)" % COMPACT)
        argv = self.calls()[0]["argv"]
        self.assertEqual(argv[-3:], ["--wait", "--wait-timeout", "90"])
        self.assertEqual(self.controller(COMPACT)["reboots"], 1)
        self.assertEqual(self.calls()[0]["passwordFileMode"], "600")

    def test_without_wait_it_returns_after_the_reboot(self):
        result = self.run_module("reboot", self.reboot_args(wait=False))
        self.assertTrue(result["rebooted"])
        self.assertNotIn("--wait", self.calls()[0]["argv"])

    def test_the_time_out_fails_with_corvian_s_message(self):
        doc = plant()
        doc["faults"] = {"silentAfterReboot": True}
        self.write_plant(doc)
        result = self.run_module("reboot", self.reboot_args(wait_timeout=3))
        self.assertTrue(result["failed"])
        self.assertTrue(result["rebooted"])
        self.assertEqual(result["msg"],
                         "%s did not answer the search within 3 s after the reboot" % COMPACT)

    def test_check_mode_searches_only(self):
        result = self.run_module("reboot", self.reboot_args(), check=True)
        self.assertTrue(result["changed"])
        self.assertFalse(result["rebooted"])
        self.assertNotIn("reboots", self.controller(COMPACT))
        self.assertEqual(self.calls()[0]["argv"][:2], ["search", "--json"])
        missing = self.run_module("reboot", self.reboot_args(cpu_id="NOT-THERE"), check=True)
        self.assertTrue(missing["failed"])
        self.assertIn("NOT-THERE: no such controller answered the search", missing["msg"])

    def test_a_refused_login_fails(self):
        result = self.run_module("reboot", self.reboot_args(password="nope"))
        self.assertTrue(result["failed"])
        self.assertFalse(result["changed"])
        self.assertIn("login refused: Password Error!", result["msg"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
