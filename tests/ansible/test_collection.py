#!/usr/bin/env python3
"""The collection corvian.plc without a network: its shared code, and both
modules run as Ansible runs them (a JSON arguments file) against
fake_corvian.py, the test double of the corvian program."""

import copy
import importlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTIONS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "ansible")
sys.path.insert(0, COLLECTIONS)

from ansible_collections.corvian.plc.plugins.module_utils import corvian_cli  # noqa: E402

FAKE = os.path.join(HERE, "fake_corvian.py")
PASSWORD = "Pl4nt-s3cret"
FULL = "0032FFD84D4E535000000001"
COMPACT = "0032FFD84D4E535000000002"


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
        self.assertEqual(corvian_cli.apply_command(params, "p.json", "pw", True),
                         ["/opt/corvian", "--adapter", "10.0.0.5", "apply", "p.json", "--json",
                          "--dry-run", "--user", "admin", "--password-file", "pw"])
        self.assertIn("--yes", corvian_cli.apply_command(params, "p.json", "pw", False))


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

    def run_module(self, name, args, check=False, diff=False):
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
        self.assertNotIn(PASSWORD, run.stdout + run.stderr)
        result = json.loads(run.stdout)
        self.assertEqual(os.listdir(self.tmpdir), [], "the task's files stay behind")
        return result

    def set_controller(self, settings, cpu_id=FULL, **extra):
        args = dict(cpu_id=cpu_id, user="admin", password=PASSWORD, settings=settings)
        args.update(extra)
        return args

    def calls(self):
        return self.plant().get("calls", [])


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

    def test_rounds_below_one_is_refused_before_corvian_runs(self):
        result = self.run_module("controller_info", {"rounds": 0})
        self.assertTrue(result["failed"])
        self.assertEqual(self.calls(), [])

    def test_a_missing_program_fails_by_its_name(self):
        result = self.run_module("controller_info", {"corvian": "/nonexistent/corvian"})
        self.assertTrue(result["failed"])
        self.assertIn("/nonexistent/corvian", result["msg"])


class Controller(ModuleRun):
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
             "keepalive is no field of the full family"),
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


MODULES = ("controller", "controller_info")
# What each module's result holds besides Ansible's own keys.
RETURNED = {"controller": {"outcome", "controller", "changes", "rebooted"},
            "controller_info": {"controllers"}}
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "corvian", "plc")


def ansible_tool(tool, *args, collections=COLLECTIONS):
    environment = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=collections,
                       ANSIBLE_NOCOLOR="1", ANSIBLE_LOCAL_TEMP=tempfile.gettempdir())
    return subprocess.run([tool] + list(args), env=environment, capture_output=True, text=True,
                          timeout=120)


class Documentation(unittest.TestCase):
    """What ansible-doc shows is what the modules take and give."""

    def test_ansible_doc_renders_every_option_of_each_module(self):
        for name in MODULES:
            with self.subTest(name):
                shown = ansible_tool("ansible-doc", "corvian.plc." + name)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertNotIn("ERROR", shown.stderr)
                module = load_module(name)
                for option, rule in module.argument_spec().items():
                    marker = "= " if rule.get("required") else "- "
                    self.assertIn(marker + option + "\n", shown.stdout)
                self.assertIn("EXAMPLES:", shown.stdout)
                self.assertIn("RETURN VALUES:", shown.stdout)

    def test_documented_options_are_the_argument_spec(self):
        for name in MODULES:
            with self.subTest(name):
                shown = ansible_tool("ansible-doc", "--json", "corvian.plc." + name)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                doc = json.loads(shown.stdout)["corvian.plc." + name]
                options = doc["doc"]["options"]
                declared = load_module(name).argument_spec()
                self.assertEqual(set(options), set(declared))
                for option, entry in declared.items():
                    self.assertEqual(options[option].get("type", "str"), entry.get("type", "str"),
                                     option)
                    self.assertEqual(bool(options[option].get("required")),
                                     bool(entry.get("required")), option)
                    self.assertEqual(options[option].get("default"), entry.get("default"), option)
                self.assertTrue(doc["examples"].strip())
                self.assertEqual(set(doc["return"]), RETURNED[name])

    def test_the_built_collection_installs_and_documents_itself(self):
        folder = tempfile.mkdtemp(prefix="corvian-galaxy-")
        self.addCleanup(shutil.rmtree, folder)
        built = ansible_tool("ansible-galaxy", "collection", "build", COLLECTION,
                             "--output-path", folder)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        version = os.environ.get("CORVIAN_VERSION", "")
        tarballs = [f for f in os.listdir(folder) if f.endswith(".tar.gz")]
        self.assertEqual(len(tarballs), 1, tarballs)
        if version:
            self.assertEqual(tarballs[0], "corvian-plc-%s.tar.gz" % version)
        with tarfile.open(os.path.join(folder, tarballs[0])) as archive:
            names = archive.getnames()
        self.assertIn("plugins/modules/controller.py", names)
        self.assertIn("README.md", names)
        self.assertFalse([n for n in names if "__pycache__" in n or n.endswith(".pyc")], names)
        installed = os.path.join(folder, "installed")
        done = ansible_tool("ansible-galaxy", "collection", "install", "-p", installed,
                            os.path.join(folder, tarballs[0]))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in MODULES:
            shown = ansible_tool("ansible-doc", "corvian.plc." + name, collections=installed)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertIn(os.path.join(installed, "ansible_collections"), shown.stdout)


def load_module(name):
    return importlib.import_module("ansible_collections.corvian.plc.plugins.modules." + name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
