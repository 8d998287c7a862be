#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: reboot
short_description: Reboot a controller and wait until it answers again
version_added: "1.0.0"
description:
  - Finds the controller by its CPU ID with a search from the managed host, logs in and reboots
    it (C(corvian reboot)). A controller is silent for a few seconds while it restarts.
  - With I(wait) (the default) it then searches until the controller answers the search again
    (C(corvian reboot --wait)), so that the next task finds it, and fails when it has not
    answered within I(wait_timeout) seconds.
  - Made to be notified as a handler, so that a controller is rebooted once, after all the
    changes of the play.
  - In check mode it only searches, and fails when the controller does not answer.
options:
  cpu_id:
    description:
      - The controller's CPU ID, as text or as C(hex:) and its bytes, as for
        M(corvian.plc.controller). Quote it in YAML.
    type: raw
    required: true
  user:
    description:
      - User name to log in with.
    type: str
    required: true
  password:
    description:
      - Password to log in with. It never appears in the task's output or log, and never on a
        command line; keep it in Ansible Vault.
    type: str
    required: true
  wait:
    description:
      - Wait until the controller answers the search again.
    type: bool
    default: true
  wait_timeout:
    description:
      - With I(wait), the seconds to wait, counted from the reboot's answer.
    type: float
    default: 60
extends_documentation_fragment:
  - corvian.plc.common
attributes:
  check_mode:
    description: Searches and reports the reboot it would do; reboots nothing.
    support: full
  diff_mode:
    description: Has no diff.
    support: none
notes:
  - Needs the C(corvian) command line (the C(corvian) Debian package) on the managed host.
seealso:
  - module: corvian.plc.controller
  - module: corvian.plc.controllers
author:
  - Corvian contributors (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Press 1 holds its new address
  corvian.plc.controller:
    cpu_id: "0032FFD84D4E535000000001"
    user: admin
    password: "{{ vault_plc_password }}"
    settings:
      ip: 10.3.0.11
  notify: Reboot press 1

# In the play's handlers: runs once, after the tasks, when any of them notified it.
- name: Reboot press 1
  corvian.plc.reboot:
    cpu_id: "0032FFD84D4E535000000001"
    user: admin
    password: "{{ vault_plc_password }}"
    wait_timeout: 90
"""

RETURN = r"""
controller:
  description: The controller as corvian names it, with its name, CPU ID and address.
  returned: when rebooted
  type: str
  sample: PRESS-1 (CPU ID 0032FFD84D4E535000000001, 198.18.1.1)
rebooted:
  description: Whether the controller was rebooted (never in check mode).
  returned: always
  type: bool
  sample: true
waited:
  description: Seconds from the reboot until the controller answered the search again.
  returned: when rebooted with wait
  type: float
  sample: 4.2
msg:
  description: What was done.
  returned: always
  type: str
  sample: rebooted; it answers the search again after 4.2 s
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.corvian.plc.plugins.module_utils.corvian_cli import (
    CorvianFailure,
    check_common,
    check_password,
    common_options,
    cpu_id_problem,
    find_program,
    parse_document,
    reason_of,
    reboot_command,
    search_command,
    private_file,
    waited_seconds,
)


def argument_spec():
    options = common_options()
    options.update(
        cpu_id=dict(type="raw", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        wait=dict(type="bool", default=True),
        wait_timeout=dict(type="float", default=60),
    )
    return options


def answers(module, cpu_id):
    """Whether the controller answers a search (check mode)."""
    rc, out, err = module.run_command(search_command(module.params))
    try:
        listed = parse_document(rc, out, err, "search")
        if rc != 0 or not isinstance(listed, list):
            raise CorvianFailure("corvian search failed (exit %d): %s" % (rc, reason_of(err)))
    except CorvianFailure as failure:
        module.fail_json(msg=str(failure), rc=rc, stderr=err)
    hex_form = cpu_id[4:].upper() if cpu_id.startswith("hex:") else None
    for controller in listed:
        found = controller.get("cpuId") or {}
        if cpu_id == found.get("text") or (hex_form and hex_form == found.get("hex")):
            return True
    return False


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    params = module.params
    problem = cpu_id_problem(params["cpu_id"])
    if problem:
        module.fail_json(msg=problem)
    check_common(module)
    check_password(module, params["password"])
    params["corvian"] = find_program(module, params["corvian"])

    if module.check_mode:
        if not answers(module, params["cpu_id"]):
            module.fail_json(msg="%s: no such controller answered the search" % params["cpu_id"],
                             rebooted=False)
        module.exit_json(changed=True, rebooted=False, msg="would reboot")

    with private_file(module.tmpdir, "password", params["password"] + "\n") as password_file:
        rc, out, err = module.run_command(reboot_command(
            params, params["cpu_id"], params["user"], password_file, params["wait"]))
    rebooting = [line for line in out.splitlines() if line.endswith(": rebooting")]
    controller = rebooting[0][:-len(": rebooting")] if rebooting else params["cpu_id"]
    if rc != 0:
        # Rebooted, but it did not come back in time: the controller did change state.
        module.fail_json(msg=reason_of(err) or "corvian reboot failed (exit %d)" % rc, rc=rc,
                         stderr=err, changed=bool(rebooting), rebooted=bool(rebooting),
                         controller=controller)
    result = dict(changed=True, rebooted=True, controller=controller, msg="rebooted")
    if params["wait"]:
        result["waited"] = waited_seconds(out)
        result["msg"] = "rebooted; it answers the search again after %s s" % result["waited"]
    module.exit_json(**result)


if __name__ == "__main__":
    main()
