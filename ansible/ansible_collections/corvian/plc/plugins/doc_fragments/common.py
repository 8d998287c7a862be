# The options every module of the collection takes, as module_utils'
# common_options() declares them.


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
  corvian:
    description:
      - The corvian program on the managed host, a name looked up on C(PATH) or a path.
    type: str
    default: corvian
"""
