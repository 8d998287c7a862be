# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
# The options every module of the collection takes, as module_utils'
# common_options() declares them.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  adapter:
    description:
      - Local IPv4 address of the managed host to search from (C(--adapter)).
      - When left out, corvian binds to any address.
    type: str
  factory:
    description:
      - Factory name that chooses the OEM code of the search (C(--factory)), for example C(TRV)
        or C(BLM).
      - Controllers reporting another OEM code are not listed.
    type: str
  rounds:
    description:
      - Number of search broadcasts, one second apart (C(--rounds)), 1 to 100; more rounds
        find the controllers of a lossy network or ones whose replies come late.
      - When left out, corvian's default applies (three, as the search window sends).
    type: int
  corvian:
    description:
      - The corvian program on the managed host, a name looked up on C(PATH) or a path.
    type: str
    default: corvian
"""

    # The module option timeout of the modules that write.
    DEADLINE = r"""
options:
  timeout:
    description:
      - "Seconds from the start of corvian after which no controller is started and no write
        goes out (corvian's C(--deadline)); a write already sent is finished and read back.
        The controllers not reached fail with C(not started: the deadline passed)."
      - "Ansible's task keyword C(timeout:) only stops waiting for the module: corvian on the
        managed host would go on and write after the task was reported failed. Give this
        option a little less than the task's C(timeout:) (for example C(timeout: 100) for a
        task C(timeout: 120)), so that corvian stops first and the task's result is the
        truth."
      - When left out, corvian has no deadline.
    type: float
"""
