#!/usr/bin/env python3
"""The collection corvian.plc as ansible-doc shows it and Galaxy gets it: every
module's documentation against its argument spec, and the built tarball
installed and documenting itself."""

import importlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTIONS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "ansible")
sys.path.insert(0, COLLECTIONS)

MODULES = ("controller", "controllers", "controller_info", "reboot")
# What each module's result may hold besides Ansible's own keys: all documented.
RETURNED = {"controller": {"outcome", "controller", "changes", "rebooted", "waited", "msg",
                           "diff"},
            "controllers": {"controllers", "summary", "msg", "diff"},
            "controller_info": {"controllers", "msg"},
            "reboot": {"controller", "rebooted", "waited", "msg"}}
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
                for option, entry in declared.items():
                    if "options" in entry:
                        self.assertEqual(set(options[option]["suboptions"]),
                                         set(entry["options"]), option)

    def test_the_built_collection_installs_and_documents_itself(self):
        folder = tempfile.mkdtemp(prefix="corvian-galaxy-")
        self.addCleanup(shutil.rmtree, folder)
        built = ansible_tool("ansible-galaxy", "collection", "build", COLLECTION,
                             "--output-path", folder)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        tarballs = [f for f in os.listdir(folder) if f.endswith(".tar.gz")]
        self.assertEqual(len(tarballs), 1, tarballs)
        self.assertEqual(tarballs[0], "corvian-plc-%s.tar.gz" % galaxy_version())
        with tarfile.open(os.path.join(folder, tarballs[0])) as archive:
            names = archive.getnames()
        for name in ("plugins/modules/controller.py", "plugins/modules/controllers.py",
                     "plugins/modules/reboot.py", "plugins/lookup/settings_files.py",
                     "README.md", "LICENSE", "changelogs/changelog.yaml",
                     "examples/ansible.cfg", "examples/group_vars/plants/vault.yml.example",
                     "tests/unit/fake_corvian.py"):
            self.assertIn(name, names)
        self.assertFalse([n for n in names if n.startswith("tests/output")], names)
        self.assertFalse([n for n in names if "__pycache__" in n or n.endswith(".pyc")], names)
        installed = os.path.join(folder, "installed")
        done = ansible_tool("ansible-galaxy", "collection", "install", "-p", installed,
                            os.path.join(folder, tarballs[0]))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in MODULES:
            shown = ansible_tool("ansible-doc", "corvian.plc." + name, collections=installed)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertIn(os.path.join(installed, "ansible_collections"), shown.stdout)


def galaxy_version():
    with open(os.path.join(COLLECTION, "galaxy.yml")) as f:
        return next(line.split(":", 1)[1].strip() for line in f if line.startswith("version:"))


def load_module(name):
    return importlib.import_module("ansible_collections.corvian.plc.plugins.modules." + name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
