# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The settings_files lookup: every file read and checked before anything is
written, each error naming its file."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

COLLECTIONS = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 7))
if COLLECTIONS not in sys.path:
    sys.path.insert(0, COLLECTIONS)

from ansible.errors import AnsibleError  # noqa: E402
from ansible.parsing.dataloader import DataLoader  # noqa: E402

from ansible_collections.corvian.plc.plugins.lookup import settings_files  # noqa: E402

GOOD = 'cpu_id: "0032FFD84D4E535000000001"\nsettings:\n  ip: 10.3.0.11\n  tcp.enabled: on\n'


class SettingsFiles(unittest.TestCase):
    def setUp(self):
        self.project = tempfile.mkdtemp(prefix="corvian-settings-")
        self.addCleanup(shutil.rmtree, self.project)
        self.folder = os.path.join(self.project, "settings", "line-a")
        os.makedirs(self.folder)

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def lookup(self, *terms, **options):
        loader = DataLoader()
        loader.set_basedir(self.project)
        plugin = settings_files.LookupModule(loader=loader)
        return plugin.run(list(terms) or ["settings/line-a"], variables={}, **options)[0]

    def test_every_file_in_name_order_with_its_password(self):
        self.write("b.yml", 'cpu_id: "B2"\nsettings: {keepalive: 30}\nreboot: true\nuser: op\n')
        self.write("a.yaml", GOOD)
        self.write("notes.txt", "not a settings file")
        entries = self.lookup(passwords={"B2": "pw-b"})
        self.assertEqual(entries, [
            {"cpu_id": "0032FFD84D4E535000000001",
             "settings": {"ip": "10.3.0.11", "tcp.enabled": True}},
            {"cpu_id": "B2", "settings": {"keepalive": 30}, "reboot": True, "user": "op",
             "password": "pw-b"}])

    def test_each_bad_file_is_named_and_all_are_read_first(self):
        self.write("a.yml", GOOD)
        bad = {
            "b.yml": ("cpu_id: 003200000000000000000017\nsettings: {}\n",
                      "quote the CPU ID: YAML read it as a number"),
            "c.yml": ("cpu_id: \"C3\"\nsettings: [ip\n", "is no YAML (line 3, column 1): expected"),
            "d.yml": ("- cpu_id: D4\n", "holds no mapping of cpu_id and settings"),
            "e.yml": ("cpu_id: E5\nsetings: {ip: 10.3.0.5}\n", "unknown key setings"),
            "f.yml": ("settings: {ip: 10.3.0.6}\n", "holds no cpu_id"),
            "g.yml": ("cpu_id: G7\nsettings: 10.3.0.7\n", "settings is no mapping"),
            "h.yml": ('cpu_id: "0032FFD84D4E535000000001"\n',
                      "CPU ID 0032FFD84D4E535000000001 is also in"),
            "i.yml": ("cpu_id: I9\nreboot: yes please\n", "reboot is no true or false"),
        }
        for name, (text, dummy) in bad.items():
            self.write(name, text)
        with self.assertRaises(AnsibleError) as caught:
            self.lookup()
        message = str(caught.exception)
        self.assertTrue(message.startswith("settings files refused, nothing written: "), message)
        for name, (dummy, reason) in bad.items():
            with self.subTest(name):
                self.assertIn("settings/line-a/%s: %s" % (name, reason), message)
        self.assertNotIn("a.yml:", message)

    def test_a_dangling_link_is_a_warning(self):
        self.write("a.yml", GOOD)
        os.symlink(os.path.join(self.folder, "gone.yml"), os.path.join(self.folder, "z.yml"))
        with mock.patch.object(settings_files.display, "warning") as warning:
            entries = self.lookup()
        self.assertEqual(len(entries), 1)
        warning.assert_called_once_with("settings/line-a/z.yml: a link to nothing, skipped")

    def test_a_folder_outside_the_project_is_named_in_full(self):
        outside = tempfile.mkdtemp(prefix="corvian-outside-")
        self.addCleanup(shutil.rmtree, outside)
        with open(os.path.join(outside, "x.yml"), "w") as f:
            f.write("cpu_id: 17\n")
        with self.assertRaises(AnsibleError) as caught:
            self.lookup(outside)
        self.assertIn(os.path.join(outside, "x.yml") + ": quote the CPU ID", str(caught.exception))

    def test_a_missing_folder_is_a_warning_and_no_controllers(self):
        with mock.patch.object(settings_files.display, "warning") as warning:
            self.assertEqual(self.lookup("settings/line-z"), [])
        self.assertIn("no such folder of settings files", warning.call_args[0][0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
