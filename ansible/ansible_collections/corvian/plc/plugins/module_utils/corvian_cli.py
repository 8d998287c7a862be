# -*- coding: utf-8 -*-
# Copyright: Corvian contributors
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Running the corvian program on the managed host and reading its JSON.

The modules speak no protocol of their own: corvian searches, logs in, reads,
checks and writes; these helpers build its command lines, hand it the
password through a file only the task's user can read, and turn its JSON
results into task results.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import contextlib
import json
import os

# corvian's exit codes.
EXIT_DONE = 0
EXIT_FAILED = 1
EXIT_USAGE = 2

# The outcomes of one planned controller in an apply result.
CHANGED = "changed"
WOULD_CHANGE = "would-change"
ALREADY_RIGHT = "already-right"
FAILED = "failed"
MISSING = "missing"


class CorvianFailure(Exception):
    """corvian refused or failed; the message is its own reason."""


def common_options():
    """The options both modules take, as AnsibleModule's argument_spec."""
    return dict(
        adapter=dict(type="str"),
        factory=dict(type="str"),
        corvian=dict(type="str", default="corvian"),
    )


def find_program(module, name):
    """The corvian program's path: a name looked up on PATH, or a path as given."""
    if os.sep in name:
        if not (os.path.isfile(name) and os.access(name, os.X_OK)):
            module.fail_json(msg="the corvian program %s is not there or may not be run" % name)
        return name
    return module.get_bin_path(name, required=True)


def base_command(params):
    """The program and the options that come before the command."""
    command = [params["corvian"]]
    if params.get("adapter"):
        command += ["--adapter", params["adapter"]]
    if params.get("factory"):
        command += ["--factory", params["factory"]]
    return command


def search_command(params):
    command = base_command(params) + ["search", "--json"]
    if params.get("rounds") is not None:
        command += ["--rounds", str(params["rounds"])]
    return command


def login_options(user, password_file):
    return ["--user", user, "--password-file", password_file]


def apply_command(params, plan_file, password_file, check_mode):
    return (base_command(params) + ["apply", plan_file, "--json"] +
            ["--dry-run" if check_mode else "--yes"] +
            login_options(params["user"], password_file))


def reboot_command(params, password_file):
    return (base_command(params) + ["reboot", params["cpu_id"]] +
            login_options(params["user"], password_file))


def plan_document(cpu_id, settings):
    """A plan of one row: the controller and the fields it must hold.

    Values go as given: corvian reads strings, integers and true/false
    (YAML's unquoted on/off arrive as booleans), and judges them itself.
    """
    row = {"cpuId": cpu_id}
    for name, value in (settings or {}).items():
        row[str(name)] = value
    return {"controllers": [row]}


def _create_private(path, text):
    """Writes text to a new file that only its owner may read, never following a link."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
    descriptor = os.open(path, flags, 0o600)
    try:
        # The umask may only take bits away; make the mode exact all the same.
        os.fchmod(descriptor, 0o600)
        data = text.encode("utf-8")
        while data:
            data = data[os.write(descriptor, data):]
    finally:
        os.close(descriptor)


@contextlib.contextmanager
def private_file(folder, name, text):
    """A file of mode 0600 in folder holding text, removed when the block ends."""
    path = os.path.join(folder, name)
    _create_private(path, text)
    try:
        yield path
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass


def reason_of(text):
    """corvian's reason on its standard error: its last own message (after its
    progress lines), else the first line (the option parser's)."""
    prefix = "corvian: "
    lines = [line.strip() for line in (text or "").splitlines() if line.strip()]
    own = [line[len(prefix):] for line in lines if line.startswith(prefix)]
    if own:
        return own[-1]
    return lines[0] if lines else ""


def parse_document(rc, out, err, what):
    """corvian's JSON document, or CorvianFailure with its reason."""
    try:
        return json.loads(out)
    except ValueError:
        reason = reason_of(err) or "no JSON on standard output"
        raise CorvianFailure("corvian %s failed (exit %d): %s" % (what, rc, reason))


def describe_plan_errors(errors):
    """One text naming every refused field with corvian's message."""
    parts = []
    for error in errors:
        message = str(error.get("message") or "refused")
        field = error.get("field")
        if field and field not in message:
            message = "%s: %s" % (field, message)
        parts.append(message)
    return "plan refused: " + "; ".join(parts)


def controller_entry(document):
    """The one controller of a one-row apply result."""
    if not isinstance(document, dict):
        raise CorvianFailure("corvian apply gave no result object")
    if document.get("planErrors"):
        raise CorvianFailure(describe_plan_errors(document["planErrors"]))
    controllers = document.get("controllers") or []
    if len(controllers) != 1:
        raise CorvianFailure("corvian apply gave %d results for one controller" % len(controllers))
    return controllers[0]


def entry_failure(entry):
    """The reason a controller failed or is missing, or None."""
    outcome = entry.get("outcome")
    if outcome in (FAILED, MISSING):
        reason = entry.get("error") or outcome
        label = entry.get("label")
        return "%s: %s" % (label, reason) if label and label not in reason else reason
    if outcome not in (CHANGED, WOULD_CHANGE, ALREADY_RIGHT):
        return "corvian apply gave an unknown outcome %r" % (outcome,)
    return None


def changes_of(entry):
    """The field changes of a result entry, as before/after texts."""
    changes = []
    for change in entry.get("changes") or []:
        changes.append(dict(field=str(change.get("field")),
                            before=_text(change.get("before")),
                            after=_text(change.get("after"))))
    return changes


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "on" if value else "off"
    return str(value)


def diff_of(changes, header):
    """Ansible's diff of the changed fields: one 'field: value' line each."""
    def lines(side):
        return "".join("%s: %s\n" % (change["field"], change[side]) for change in changes)
    return dict(before=lines("before"), after=lines("after"),
                before_header="%s (controller)" % header,
                after_header="%s (settings)" % header)
