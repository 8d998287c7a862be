#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: controller_info
short_description: List the controllers that answer a search on the host's network
version_added: "0.1.0"
description:
  - Runs C(corvian search --json) on the managed host and returns the controllers that answered.
  - A search is a UDP broadcast, so it reaches only the controllers on the managed host's own
    network segment. Run it on one host in each plant network.
  - It never changes anything.
options: {}
extends_documentation_fragment:
  - corvian.plc.common
attributes:
  check_mode:
    description: Changes nothing in any mode; runs the same search in check mode.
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
- name: List the controllers of this plant network
  corvian.plc.controller_info:
    adapter: 10.3.0.5
  register: found

- name: Show their CPU IDs and addresses
  ansible.builtin.debug:
    msg: "{{ found.controllers | map(attribute='cpuId.text') | zip(found.controllers | map(attribute='ip')) | list }}"

- name: Search three times longer on a lossy line
  corvian.plc.controller_info:
    rounds: 9
  register: found
"""

RETURN = r"""
controllers:
  description: Every controller that answered, in the order the replies came.
  returned: always
  type: list
  elements: dict
  contains:
    index:
      description: Position in the list, from 1.
      type: int
      sample: 1
    name:
      description: Device name, as display text and as the bytes on the wire in hex.
      type: dict
      sample: {"text": "PRESS-1", "hex": "50524553532D31"}
    ip:
      description: The controller's address.
      type: str
      sample: 198.18.1.1
    mac:
      description: The controller's MAC address.
      type: str
      sample: 02-43-56-1A-2B-01
    cpuId:
      description: CPU ID, as display text and as the bytes on the wire in hex; give either
        (the hex as C(hex:) and its digits) to M(corvian.plc.controller).
      type: dict
      sample: {"text": "0032FFD84D4E535000000001", "hex": "303033324646443834443445353335303030303030303031"}
    family:
      description: C(full) or C(compact), the family of settings the controller holds.
      type: str
      sample: full
    model:
      description: Model number the controller reported.
      type: int
      sample: 0
    extension:
      description: Whether the reply carried the model extension.
      type: bool
      sample: true
msg:
  description: How many controllers answered.
  returned: always
  type: str
  sample: 3 controllers answered
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.corvian.plc.plugins.module_utils.corvian_cli import (
    CorvianFailure,
    check_common,
    common_options,
    find_program,
    parse_document,
    search_command,
)


def argument_spec():
    return common_options()


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    check_common(module)

    module.params["corvian"] = find_program(module, module.params["corvian"])
    command = search_command(module.params)
    rc, out, err = module.run_command(command)
    try:
        controllers = parse_document(rc, out, err, "search")
        if rc != 0 or not isinstance(controllers, list):
            raise CorvianFailure("corvian search failed (exit %d): %s" % (rc, err.strip()))
    except CorvianFailure as failure:
        module.fail_json(msg=str(failure), rc=rc, stderr=err)
    module.exit_json(changed=False, controllers=controllers,
                     msg="%d controller%s answered" % (len(controllers),
                                                      "" if len(controllers) == 1 else "s"))


if __name__ == "__main__":
    main()
