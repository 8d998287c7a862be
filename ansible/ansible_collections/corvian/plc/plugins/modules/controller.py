#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: controller
short_description: Make a controller hold the given Ethernet settings
version_added: "0.1.0"
description:
  - Finds the controller by its CPU ID with a search from the managed host, logs in, reads its
    settings and compares them with I(settings). Only when a field differs does it write, read
    the block back and compare; only then is the task C(changed), so a second run with the same
    settings is C(ok).
  - It runs C(corvian apply) on the managed host with a plan of this one controller, and uses
    corvian's JSON result. corvian checks every field and value, and the address rules, before it
    logs in; a refused field fails the task with corvian's message naming the field.
  - In check mode it only reads and compares (C(corvian apply --dry-run)) and writes nothing.
    With C(--diff) it shows each differing field's value before and after.
  - A search is a UDP broadcast, so the managed host must be on the controller's network segment.
options:
  cpu_id:
    description:
      - The controller's CPU ID, as its text (as C(corvian.plc.controller_info) lists it in
        C(cpuId.text)), or as C(hex:) followed by its bytes in hex (C(cpuId.hex)).
    type: str
    required: true
  user:
    description:
      - User name to log in with.
    type: str
    required: true
  password:
    description:
      - Password to log in with.
      - It never appears in the task's output or log, and never on a command line. corvian
        reads it from a file of mode 0600 in the task's temporary folder, removed when the
        task ends.
      - Keep it in Ansible Vault.
    type: str
    required: true
  settings:
    description:
      - The fields the controller must hold, field name to value, as C(corvian fields) lists
        them for the controller's family, for example C(ip), C(mask), C(gateway), C(tcp.port),
        C(target1.enabled) (full family) or C(keepalive), C(socket2.destip) (compact family).
      - Values are texts or numbers; C(true)/C(false) (and YAML's unquoted C(on)/C(off)) set
        the on/off switches.
      - Fields left out keep their values. An empty dict only checks that the controller
        answers and takes the login.
    type: dict
    default: {}
  reboot:
    description:
      - After writing, reboot the controller (it is silent for a few seconds, then runs with
        the new settings) instead of logging out.
      - Only a run that writes reboots; when every field is already right nothing is written
        and nothing rebooted.
    type: bool
    default: false
extends_documentation_fragment:
  - corvian.plc.common
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
notes:
  - Needs the C(corvian) command line (the C(corvian) Debian package) on the managed host.
  - A controller that does not answer the search, or refuses the login, fails the task with
    that reason.
seealso:
  - module: corvian.plc.controller_info
author:
  - Corvian contributors
"""

EXAMPLES = r"""
- name: Press 1 holds its production address and Modbus TCP port
  corvian.plc.controller:
    cpu_id: 0032FFD84D4E535000000001
    user: admin
    password: "{{ vault_plc_password }}"
    settings:
      ip: 10.3.0.11
      mask: 255.255.255.0
      gateway: 10.3.0.1
      tcp.enabled: true
      tcp.port: 502

- name: A CPU ID that is no plain text, given by its bytes; reboot once written
  corvian.plc.controller:
    cpu_id: hex:B0A12D4E4F4558542D3033
    user: admin
    password: "{{ vault_plc_password }}"
    settings:
      keepalive: 30
    reboot: true

- name: Every controller of this host's network from its settings file
  corvian.plc.controller:
    cpu_id: "{{ item.cpu_id }}"
    user: "{{ item.user | default('admin') }}"
    password: "{{ vault_plc_passwords[item.cpu_id] }}"
    settings: "{{ item.settings }}"
    adapter: "{{ plc_adapter | default(omit) }}"
  loop: "{{ lookup('ansible.builtin.file', 'settings/' ~ inventory_hostname ~ '.yml') | from_yaml }}"
  loop_control:
    label: "{{ item.cpu_id }}"
"""

RETURN = r"""
outcome:
  description:
    - What corvian made of the controller. C(changed) (written and read back),
      C(would-change) (check mode, nothing written) or C(already-right).
  returned: success
  type: str
  sample: changed
controller:
  description: The controller as corvian names it, with its name, CPU ID and address.
  returned: success
  type: str
  sample: PRESS-1 (CPU ID 0032FFD84D4E535000000001, 198.18.1.1)
changes:
  description:
    - The fields that differed, with the value read from the controller and the value it holds
      now (or would hold, in check mode), as C(corvian show) prints them.
    - A field not named in I(settings) may appear where the settings block's encoding writes it
      so, for example a keep-alive written as 0 while its server is off.
  returned: always
  type: list
  elements: dict
  contains:
    field:
      description: The field name.
      type: str
      sample: ip
    before:
      description: The value read from the controller.
      type: str
      sample: 198.18.1.1
    after:
      description: The value written.
      type: str
      sample: 10.3.0.11
rebooted:
  description: Whether the controller was rebooted after writing.
  returned: always
  type: bool
  sample: false
"""

import json

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.corvian.plc.plugins.module_utils.corvian_cli import (
    CHANGED,
    WOULD_CHANGE,
    CorvianFailure,
    apply_command,
    changes_of,
    common_options,
    controller_entry,
    diff_of,
    entry_failure,
    find_program,
    parse_document,
    plan_document,
    private_file,
    reason_of,
    reboot_command,
)


def argument_spec():
    options = common_options()
    options.update(
        cpu_id=dict(type="str", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        settings=dict(type="dict", default={}),
        reboot=dict(type="bool", default=False),
    )
    return options


def apply_settings(module, password_file):
    """Runs corvian apply on a plan of this controller: its result entry and the run's stderr."""
    params = module.params
    plan = json.dumps(plan_document(params["cpu_id"], params["settings"]))
    with private_file(module.tmpdir, "plan.json", plan) as plan_file:
        command = apply_command(params, plan_file, password_file, module.check_mode)
        rc, out, err = module.run_command(command)
    try:
        entry = controller_entry(parse_document(rc, out, err, "apply"))
        failure = entry_failure(entry)
        if failure is None and rc != 0:
            failure = "corvian apply failed (exit %d): %s" % (rc, reason_of(err))
    except CorvianFailure as refused:
        failure, entry = str(refused), {}
    if failure:
        module.fail_json(msg=failure, rc=rc, stderr=err, changes=changes_of(entry),
                         rebooted=False)
    return entry


def reboot(module, password_file, result):
    rc, dummy, err = module.run_command(reboot_command(module.params, password_file))
    if rc != 0:
        result.update(rc=rc, stderr=err)
        module.fail_json(msg="written, but the reboot failed: %s" % reason_of(err), **result)
    result["rebooted"] = True


def summary(outcome, changes, reboot_asked):
    count = "%d field%s" % (len(changes), "" if len(changes) == 1 else "s")
    if outcome == CHANGED:
        return count + " written" + ("; rebooted" if reboot_asked else "")
    if outcome == WOULD_CHANGE:
        return count + " would be written" + ("; then a reboot" if reboot_asked else "")
    return "every field already right"


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    params = module.params
    if "\n" in params["password"] or "\r" in params["password"]:
        module.fail_json(msg="the password holds a line break")
    params["corvian"] = find_program(module, params["corvian"])

    with private_file(module.tmpdir, "password", params["password"] + "\n") as password_file:
        entry = apply_settings(module, password_file)
        outcome = entry.get("outcome")
        changes = changes_of(entry)
        result = dict(changed=outcome in (CHANGED, WOULD_CHANGE), outcome=outcome,
                      controller=entry.get("label") or params["cpu_id"], changes=changes,
                      rebooted=False)
        if params["reboot"] and outcome == CHANGED:
            reboot(module, password_file, result)
    result["msg"] = summary(outcome, changes, params["reboot"])
    if module._diff and changes:
        result["diff"] = diff_of(changes, result["controller"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
