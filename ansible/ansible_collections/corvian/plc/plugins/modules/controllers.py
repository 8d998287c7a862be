#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: controllers
short_description: Make every controller of a network hold its Ethernet settings, in one run
version_added: "1.0.0"
description:
  - The controllers of one plant network in one task. It writes one plan of all of them and runs
    one C(corvian apply) on the managed host, so the network is searched once, not once per
    controller; then each controller in turn is logged in to, read and compared, and written
    only where a field differs (then read back and compared).
  - The task is C(changed) when any controller changed; each controller's result, with its
    fields before and after, is in C(controllers). With C(--diff) it shows the differences of
    each controller.
  - corvian checks the whole plan (every field and value, the address rules, two controllers
    given one address) before the first login; a refused plan fails the task before anything is
    written, naming each refused field.
  - A controller that fails (does not answer, refuses the login, refuses a value) does not stop
    the others. The task fails once all are done, naming each failure; the controllers written
    are in C(controllers) as C(changed).
  - It takes a whole plant network in one task; corvian applies plans of tens of thousands of
    controllers. Each controller takes a login, a read and (when it differs) a write and a read
    back, so a task of 1,000 controllers runs for minutes; see I(timeout).
  - In check mode it only reads and compares (C(corvian apply --dry-run)) and writes nothing.
  - A search is a UDP broadcast, so the managed host must be on the controllers' network
    segment.
options:
  controllers:
    description:
      - The controllers and the settings each must hold.
    type: list
    elements: dict
    required: true
    suboptions:
      cpu_id:
        description:
          - The controller's CPU ID, as text or as C(hex:) and its bytes, as for
            M(corvian.plc.controller). Quote it in YAML.
        type: raw
        required: true
      settings:
        description:
          - The fields it must hold, field name to value, as for M(corvian.plc.controller).
        type: dict
        default: {}
      user:
        description:
          - User name to log in to this controller with, instead of the task's I(user).
        type: str
      password:
        description:
          - Password of this controller, instead of the task's I(password).
        type: str
      reboot:
        description:
          - After this controller is written, reboot it and wait until it answers the search
            again (see I(wait_timeout)). Reboots follow the run, one controller at a time.
        type: bool
        default: false
  user:
    description:
      - User name to log in with, for every controller that gives none of its own.
    type: str
  password:
    description:
      - Password to log in with, for every controller that gives none of its own.
      - No password appears in the task's output or log, or on a command line. corvian reads
        them from files of mode 0600 in the task's temporary folder, removed when it ends.
      - Keep it in Ansible Vault.
    type: str
  wait_timeout:
    description:
      - Seconds to wait for a rebooted controller to answer the search again.
    type: float
    default: 60
extends_documentation_fragment:
  - corvian.plc.common
  - corvian.plc.common.deadline
attributes:
  check_mode:
    description: Logs in to each, reads and compares (C(corvian apply --dry-run)); writes nothing.
    support: full
  diff_mode:
    description: Each differing field's value on each controller and in its settings.
    support: full
notes:
  - Needs the C(corvian) command line (the C(corvian) Debian package) on the managed host.
seealso:
  - module: corvian.plc.controller
  - module: corvian.plc.controller_info
  - module: corvian.plc.reboot
author:
  - Corvian contributors (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Line A's controllers hold their settings
  corvian.plc.controllers:
    user: admin
    password: "{{ vault_plc_password }}"
    adapter: 10.3.0.5
    controllers:
      - cpu_id: "0032FFD84D4E535000000001"
        settings:
          ip: 10.3.0.11
          tcp.port: 502
      - cpu_id: "0032FFD84D4E535000000002"
        password: "{{ vault_plc_passwords['0032FFD84D4E535000000002'] }}"
        settings:
          ip: 10.3.0.21
          keepalive: 30
        reboot: true
  register: line_a

- name: The controllers it wrote
  ansible.builtin.debug:
    msg: "{{ line_a.controllers | selectattr('outcome', 'equalto', 'changed')
             | map(attribute='controller') | list }}"

- name: Every settings file of this host, in one task (the example project's site.yml)
  corvian.plc.controllers:
    user: "{{ plc_user }}"
    password: "{{ vault_plc_password }}"
    controllers: "{{ lookup('corvian.plc.settings_files', 'settings/' ~ inventory_hostname,
                            passwords=vault_plc_passwords | default({})) }}"
    timeout: 540
  timeout: 600
"""

RETURN = r"""
controllers:
  description:
    - Each planned controller's result, in the order of I(controllers).
  returned: always
  type: list
  elements: dict
  contains:
    cpu_id:
      description: The CPU ID as given in I(controllers).
      type: str
      sample: "0032FFD84D4E535000000001"
    controller:
      description: The controller as corvian names it, with its name, CPU ID and address.
      type: str
      sample: PRESS-1 (CPU ID 0032FFD84D4E535000000001, 198.18.1.1)
    outcome:
      description:
        - C(changed) (written and read back), C(would-change) (check mode), C(already-right),
          C(failed) or C(missing) (did not answer the search).
      type: str
      sample: changed
    changes:
      description: The fields that differed, as M(corvian.plc.controller) returns them.
      type: list
      elements: dict
      sample: [{"field": "ip", "before": "198.18.1.1", "after": "10.3.0.11"}]
    error:
      description: Why it failed or is missing; empty otherwise.
      type: str
      sample: "login refused: Password Error!"
    rebooted:
      description: Whether it was rebooted after writing (and answered again).
      type: bool
      sample: false
summary:
  description: How many controllers had each outcome.
  returned: always
  type: dict
  sample: {"changed": 2, "would-change": 0, "already-right": 38, "failed": 0, "missing": 0}
msg:
  description: What was done, or each failure with its controller.
  returned: always
  type: str
  sample: 2 of 40 controllers changed, 38 already right
diff:
  description:
    - With C(--diff), one diff per controller that differs, as M(corvian.plc.controller) gives
      it.
  returned: when diff mode is on and a field differs
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.corvian.plc.plugins.module_utils.corvian_cli import (
    ALREADY_RIGHT,
    CHANGED,
    FAILED,
    MISSING,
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

OUTCOMES = (CHANGED, WOULD_CHANGE, ALREADY_RIGHT, FAILED, MISSING)


def argument_spec():
    options = common_options()
    options.update(
        controllers=dict(type="list", elements="dict", required=True, options=dict(
            cpu_id=dict(type="raw", required=True),
            settings=dict(type="dict", default={}),
            user=dict(type="str"),
            password=dict(type="str", no_log=True),
            reboot=dict(type="bool", default=False),
        )),
        user=dict(type="str"),
        password=dict(type="str", no_log=True),
        wait_timeout=dict(type="float", default=60),
        timeout=dict(type="float"),
    )
    return options


def check_rows(module, rows):
    """Refuses, before corvian runs, what is no controller's row."""
    problems = []
    seen = set()
    for position, row in enumerate(rows, 1):
        problem = cpu_id_problem(row["cpu_id"])
        if problem:
            problems.append("controllers[%d] (%r): %s" % (position, row["cpu_id"], problem))
            continue
        if row["cpu_id"] in seen:
            problems.append("controllers[%d]: %s is given twice" % (position, row["cpu_id"]))
        seen.add(row["cpu_id"])
        check_password(module, row.get("password"),
                       "the password of %s" % row["cpu_id"])
    if problems:
        module.fail_json(msg="; ".join(problems))


def result_of(row, entry):
    failure = entry_failure(entry) if entry.get("outcome") in (FAILED, MISSING) else None
    return dict(cpu_id=row["cpu_id"], controller=entry.get("label") or row["cpu_id"],
                outcome=entry.get("outcome"), changes=changes_of(entry),
                error=failure or "", rebooted=False)


def summary_text(results, counts):
    parts = []
    for outcome, words in ((CHANGED, "changed"), (WOULD_CHANGE, "would change"),
                           (ALREADY_RIGHT, "already right")):
        if counts[outcome]:
            parts.append("%d %s" % (counts[outcome], words))
    total = len(results)
    return "%d controller%s: %s" % (total, "" if total == 1 else "s",
                                    ", ".join(parts) or "none done")


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    params = module.params
    rows = params["controllers"]
    check_common(module)
    check_password(module, params.get("password"))
    check_rows(module, rows)
    params["corvian"] = find_program(module, params["corvian"])
    if not rows:
        module.exit_json(changed=False, controllers=[], summary=dict.fromkeys(OUTCOMES, 0),
                         msg="no controllers")

    rc, err = 0, ""
    try:
        login_rows(params, rows)
        entries, rc, err = apply_plan(module, rows, module.check_mode)
    except CorvianFailure as refused:
        module.fail_json(msg=str(refused), rc=rc, stderr=err, changed=False, controllers=[])

    results = [result_of(row, entry) for row, entry in zip(rows, entries)]
    failures = [entry_failure(entry) for entry in entries]
    failures = [failure for failure in failures if failure]
    for row, result in zip(rows, results):
        if not (row["reboot"] and result["outcome"] == CHANGED):
            continue
        failure, waited = reboot_and_wait(module, row["cpu_id"], row["user"], row["password"])
        if failure:
            failures.append("%s: written, but the reboot failed: %s" % (
                result["controller"], failure))
        else:
            result.update(rebooted=True, waited=waited)

    counts = dict.fromkeys(OUTCOMES, 0)
    for result in results:
        if result["outcome"] in counts:
            counts[result["outcome"]] += 1
    if not failures and rc != 0:
        failures.append("corvian apply failed (exit %d): %s" % (rc, reason_of(err)))
    output = dict(changed=counts[CHANGED] + counts[WOULD_CHANGE] > 0, controllers=results,
                  summary=counts)
    if module._diff:
        diffs = [diff_of(result["changes"], result["controller"])
                 for result in results if result["changes"]]
        if diffs:
            output["diff"] = diffs
    if failures:
        module.fail_json(msg="%d of %d controllers failed: %s" % (
            len(failures), len(rows), "; ".join(failures)), rc=rc, stderr=err, **output)
    module.exit_json(msg=summary_text(results, counts), **output)


if __name__ == "__main__":
    main()
