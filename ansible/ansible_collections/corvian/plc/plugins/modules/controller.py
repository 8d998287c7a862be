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
      - The controller's CPU ID, as its text (as M(corvian.plc.controller_info) lists it in
        C(cpuId.text)), or as C(hex:) followed by its bytes in hex (C(cpuId.hex)).
      - "Quote it in YAML. An unquoted CPU ID of digits only is read as a number, which has
        lost its leading zeros; the task then fails with C(quote the CPU ID: YAML read it as a
        number)."
    type: raw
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
      - "After writing, reboot the controller (it is silent for a few seconds, then runs with
        the new settings), and wait until it answers the search again, as
        M(corvian.plc.reboot) does with C(wait: true), so that the next task finds it."
      - Only a run that writes reboots; when every field is already right nothing is written
        and nothing rebooted.
    type: bool
    default: false
  wait_timeout:
    description:
      - With I(reboot), the seconds to wait for the controller to answer the search again;
        the task fails when it has not.
    type: float
    default: 60
extends_documentation_fragment:
  - corvian.plc.common
  - corvian.plc.common.deadline
attributes:
  check_mode:
    description: Logs in, reads and compares (C(corvian apply --dry-run)); writes nothing.
    support: full
  diff_mode:
    description: Each differing field's value on the controller and in I(settings).
    support: full
notes:
  - Needs the C(corvian) command line (the C(corvian) Debian package) on the managed host.
  - A controller that does not answer the search, or refuses the login, fails the task with
    that reason.
seealso:
  - module: corvian.plc.controllers
  - module: corvian.plc.controller_info
  - module: corvian.plc.reboot
author:
  - Corvian contributors (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Press 1 holds its production address and Modbus TCP port
  corvian.plc.controller:
    cpu_id: "0032FFD84D4E535000000001"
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
    wait_timeout: 90

- name: A slow line; corvian stops before Ansible gives up on the task
  corvian.plc.controller:
    cpu_id: "0032FFD84D4E535000000007"
    user: admin
    password: "{{ vault_plc_password }}"
    settings:
      ip: 10.3.0.17
    rounds: 6
    timeout: 100
  timeout: 120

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
  description:
    - Whether the controller was rebooted after writing; it then answered the search again.
  returned: always
  type: bool
  sample: false
waited:
  description: Seconds from the reboot until the controller answered the search again.
  returned: when rebooted
  type: float
  sample: 4.2
msg:
  description: What was done, in a few words.
  returned: always
  type: str
  sample: 3 fields written
diff:
  description:
    - "With C(--diff), the differing fields, one C(field: value) line each, before (the
      controller) and after (the settings)."
  returned: when diff mode is on and a field differs
  type: dict
  contains:
    before:
      description: The differing fields as the controller holds them.
      type: str
      sample: "ip: 198.18.1.1\n"
    after:
      description: The differing fields as the settings give them.
      type: str
      sample: "ip: 10.3.0.11\n"
    before_header:
      description: The controller, as corvian names it.
      type: str
      sample: PRESS-1 (CPU ID 0032FFD84D4E535000000001, 198.18.1.1) (controller)
    after_header:
      description: The same, for the settings.
      type: str
      sample: PRESS-1 (CPU ID 0032FFD84D4E535000000001, 198.18.1.1) (settings)
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.corvian.plc.plugins.module_utils.corvian_cli import (
    CHANGED,
    WOULD_CHANGE,
    CorvianFailure,
    apply_plan,
    changes_of,
    check_common,
    check_password,
    common_options,
    cpu_id_problem,
    diff_of,
    entry_failure,
    find_program,
    login_rows,
    reason_of,
    reboot_and_wait,
)


def argument_spec():
    options = common_options()
    options.update(
        cpu_id=dict(type="raw", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        settings=dict(type="dict", default={}),
        reboot=dict(type="bool", default=False),
        wait_timeout=dict(type="float", default=60),
        timeout=dict(type="float"),
    )
    return options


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
    problem = cpu_id_problem(params["cpu_id"])
    if problem:
        module.fail_json(msg=problem)
    check_common(module)
    check_password(module, params["password"])
    params["corvian"] = find_program(module, params["corvian"])

    row = dict(cpu_id=params["cpu_id"], settings=params["settings"])
    rc, err, entry = 0, "", {}
    try:
        login_rows(params, [row])
        entries, rc, err = apply_plan(module, [row], module.check_mode)
        entry = entries[0]
        failure = entry_failure(entry)
        if failure is None and rc != 0:
            failure = "corvian apply failed (exit %d): %s" % (rc, reason_of(err))
    except CorvianFailure as refused:
        failure = str(refused)
    if failure:
        module.fail_json(msg=failure, rc=rc, stderr=err, changes=changes_of(entry),
                         rebooted=False)

    outcome = entry.get("outcome")
    changes = changes_of(entry)
    result = dict(changed=outcome in (CHANGED, WOULD_CHANGE), outcome=outcome,
                  controller=entry.get("label") or params["cpu_id"], changes=changes,
                  rebooted=False)
    if module._diff and changes:
        result["diff"] = diff_of(changes, result["controller"])
    if params["reboot"] and outcome == CHANGED:
        failure, waited = reboot_and_wait(module, params["cpu_id"], params["user"],
                                          params["password"])
        if failure:
            module.fail_json(msg="written, but the reboot failed: %s" % failure, **result)
        result.update(rebooted=True, waited=waited)
    result["msg"] = summary(outcome, changes, params["reboot"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
