# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: settings_files
short_description: Read a folder of controllers' settings files, every file before any write
version_added: "1.0.0"
description:
  - Reads every C(*.yml) and C(*.yaml) file of each folder given, in name order, and returns
    the list that M(corvian.plc.controllers) takes as its C(controllers) option.
  - Every file is read and checked first, so that one bad file fails the task before anything
    is written. Each error names its file; the errors of all files are given at once.
  - "A settings file holds C(cpu_id) (quoted: an unquoted CPU ID of digits is read as a number,
    and refused with C(quote the CPU ID: YAML read it as a number)), C(settings) (the fields),
    and optionally C(user) and C(reboot)."
  - A link to nothing in a folder is skipped with a warning; so is a folder that is not there.
  - Relative folders are taken from the playbook's folder.
author:
  - Corvian contributors (!UNKNOWN)
options:
  _terms:
    description: Folders of settings files.
    type: list
    elements: path
    required: true
  passwords:
    description:
      - CPU ID to password, for the controllers whose password is not the task's; each
        controller named here gets its password in the list.
    type: dict
    default: {}
"""

EXAMPLES = r"""
- name: Every controller of this host's network holds its file's settings
  corvian.plc.controllers:
    user: "{{ plc_user }}"
    password: "{{ vault_plc_password }}"
    controllers: "{{ lookup('corvian.plc.settings_files', 'settings/' ~ inventory_hostname,
                            passwords=vault_plc_passwords | default({})) }}"
"""

RETURN = r"""
_raw:
  description:
    - One entry per settings file, with C(cpu_id) and C(settings), and C(user), C(reboot) and
      C(password) where given.
  type: list
  elements: dict
"""

import os

import yaml

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_native, to_text
from ansible.plugins.lookup import LookupBase
from ansible.utils.display import Display

display = Display()

KEYS = ("cpu_id", "settings", "user", "reboot")
NUMBER_CPU_ID = "quote the CPU ID: YAML read it as a number"


def settings_paths(folder):
    """The settings files of a folder in name order, and its links to nothing."""
    files, dangling = [], []
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".yml", ".yaml")):
            continue
        path = os.path.join(folder, name)
        if os.path.islink(path) and not os.path.exists(path):
            dangling.append(path)
        elif os.path.isfile(path):
            files.append(path)
    return files, dangling


def read_settings(path):
    """The entry of one settings file, or the reason it is none (without the file's name)."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError) as failure:
        return None, "cannot be read: %s" % to_native(failure)
    try:
        data = yaml.safe_load(text)
    except yaml.YAMLError as failure:
        mark = getattr(failure, "problem_mark", None)
        where = " (line %d, column %d)" % (mark.line + 1, mark.column + 1) if mark else ""
        problem = getattr(failure, "problem", None) or to_native(failure)
        return None, "is no YAML%s: %s" % (where, problem)
    if not isinstance(data, dict):
        return None, "holds no mapping of cpu_id and settings"
    unknown = sorted(str(key) for key in data if key not in KEYS)
    if unknown:
        return None, "unknown key%s %s (a settings file holds %s)" % (
            "" if len(unknown) == 1 else "s", ", ".join(unknown), ", ".join(KEYS))
    cpu_id = data.get("cpu_id")
    if cpu_id is None:
        return None, "holds no cpu_id"
    if isinstance(cpu_id, bool) or not isinstance(cpu_id, (str, int, float)):
        return None, "cpu_id is no text"
    if isinstance(cpu_id, (int, float)):
        return None, NUMBER_CPU_ID
    settings = data.get("settings")
    if settings is None:
        settings = {}
    if not isinstance(settings, dict):
        return None, "settings is no mapping of field names to values"
    entry = dict(cpu_id=cpu_id, settings=settings)
    if data.get("user") is not None:
        if not isinstance(data["user"], str):
            return None, "user is no text"
        entry["user"] = data["user"]
    if data.get("reboot") is not None:
        if not isinstance(data["reboot"], bool):
            return None, "reboot is no true or false"
        entry["reboot"] = data["reboot"]
    return entry, None


class LookupModule(LookupBase):
    def run(self, terms, variables=None, **kwargs):
        passwords = kwargs.get("passwords") or {}
        if not isinstance(passwords, dict):
            raise AnsibleError("passwords is no mapping of CPU IDs to passwords")
        basedir = self._loader.get_basedir()

        def shown(path):
            """A path as the project names it: from the playbook's folder when inside it."""
            inside = os.path.relpath(path, basedir)
            return path if inside.startswith(os.pardir) else inside

        entries, errors, first_file = [], [], {}
        for term in terms:
            folder = to_text(term)
            if not os.path.isabs(folder):
                folder = os.path.join(basedir, folder)
            if not os.path.isdir(folder):
                display.warning("%s: no such folder of settings files" % shown(folder))
                continue
            files, dangling = settings_paths(folder)
            for path in dangling:
                display.warning("%s: a link to nothing, skipped" % shown(path))
            for path in files:
                entry, error = read_settings(path)
                if error:
                    errors.append("%s: %s" % (shown(path), error))
                    continue
                if entry["cpu_id"] in first_file:
                    errors.append("%s: CPU ID %s is also in %s" % (
                        shown(path), entry["cpu_id"], first_file[entry["cpu_id"]]))
                    continue
                first_file[entry["cpu_id"]] = shown(path)
                if entry["cpu_id"] in passwords:
                    entry["password"] = passwords[entry["cpu_id"]]
                entries.append(entry)
        if errors:
            raise AnsibleError("settings files refused, nothing written: " + "; ".join(errors))
        return [entries]
