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
import csv
import io
import json
import os
import re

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


# corvian takes at most this many search rounds.
MOST_ROUNDS = 100
# corvian's --deadline and --wait-timeout take at most this many seconds.
MOST_SECONDS = 366 * 24 * 3600

NUMBER_CPU_ID = "quote the CPU ID: YAML read it as a number"


class CorvianFailure(Exception):
    """corvian refused or failed; the message is its own reason."""


def common_options():
    """The options every module takes, as AnsibleModule's argument_spec."""
    return dict(
        adapter=dict(type="str"),
        factory=dict(type="str"),
        rounds=dict(type="int"),
        corvian=dict(type="str", default="corvian"),
    )


def check_common(module):
    """Refuses what corvian would refuse of the common options, before it runs."""
    rounds = module.params.get("rounds")
    if rounds is not None and not 1 <= rounds <= MOST_ROUNDS:
        module.fail_json(msg="rounds is at least 1 and at most %d" % MOST_ROUNDS)
    for name in ("timeout", "wait_timeout"):
        seconds = module.params.get(name)
        if seconds is not None and not 0 < seconds <= MOST_SECONDS:
            module.fail_json(msg="%s is a number of seconds above 0" % name)


def cpu_id_problem(value):
    """Why a cpu_id as YAML gave it is no CPU ID, or None.

    An unquoted all-digit CPU ID reaches a module as an integer whose digits
    are no longer the controller's (leading zeros gone, or a float's
    rounding), so it is refused rather than turned back into text.
    """
    if isinstance(value, bool):
        return "the CPU ID is true or false: quote it"
    if isinstance(value, (int, float)):
        return NUMBER_CPU_ID
    if not isinstance(value, str) or not value.strip():
        return "the CPU ID is no text"
    return None


def check_password(module, password, what="the password"):
    if password is not None and ("\n" in password or "\r" in password):
        module.fail_json(msg="%s holds a line break" % what)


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


def rounds_option(params):
    if params.get("rounds") is None:
        return []
    return ["--rounds", str(params["rounds"])]


def seconds_text(seconds):
    """Seconds as corvian reads them: no exponent, no needless zeros."""
    text = ("%.3f" % float(seconds)).rstrip("0").rstrip(".")
    return text if text not in ("", "0") else "0.001"


def search_command(params):
    return base_command(params) + ["search", "--json"] + rounds_option(params)


def login_options(user, password_file):
    return ["--user", user, "--password-file", password_file]


def apply_command(params, plan_file, check_mode, password_file=None, credentials_file=None):
    """corvian apply of a plan: the shared login pair through password_file
    (with params' user), the others through a credentials file."""
    command = (base_command(params) + ["apply", plan_file, "--json"] +
               ["--dry-run" if check_mode else "--yes"] + rounds_option(params))
    if params.get("timeout") is not None:
        command += ["--deadline", seconds_text(params["timeout"])]
    if password_file is not None:
        command += login_options(params["user"], password_file)
    if credentials_file is not None:
        command += ["--credentials", credentials_file]
    return command


def reboot_command(params, cpu_id, user, password_file, wait=True):
    command = (base_command(params) + ["reboot", cpu_id] + rounds_option(params) +
               login_options(user, password_file))
    if wait:
        command += ["--wait", "--wait-timeout", seconds_text(params.get("wait_timeout") or 60)]
    return command


def plan_row(cpu_id, settings):
    """A plan row: the controller and the fields it must hold.

    Values go as given: corvian reads strings, integers and true/false
    (YAML's unquoted on/off arrive as booleans), and judges them itself.
    A number with a point (YAML's reading of 502.7, or of an address cut
    short such as 10.3) goes as the text it was written as, so that corvian
    judges it by the field's own rule instead of refusing it as no value.
    """
    row = {"cpuId": cpu_id}
    for name, value in (settings or {}).items():
        row[str(name)] = repr(value) if isinstance(value, float) else value
    return row


def plan_document(cpu_id, settings):
    """A plan of one row."""
    return {"controllers": [plan_row(cpu_id, settings)]}


def credentials_text(rows):
    """corvian's credentials file: CPU ID, user name, password per line, every
    cell quoted so that separators and spaces in a password stay its own."""
    out = io.StringIO()
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
    writer.writerow(["cpuId", "user", "password"])
    for cpu_id, user, password in rows:
        writer.writerow([cpu_id, user, password])
    return out.getvalue()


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


def controller_entries(document, count):
    """The result entries of an apply of a plan of count rows, in its order."""
    if not isinstance(document, dict):
        raise CorvianFailure("corvian apply gave no result object")
    if document.get("planErrors"):
        raise CorvianFailure(describe_plan_errors(document["planErrors"]))
    controllers = document.get("controllers") or []
    if len(controllers) != count:
        raise CorvianFailure("corvian apply gave %d results for %d controller%s" % (
            len(controllers), count, "" if count == 1 else "s"))
    return controllers


def controller_entry(document):
    """The one controller of a one-row apply result."""
    return controller_entries(document, 1)[0]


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


def reboot_failure(err):
    """The message of a failed corvian reboot."""
    return reason_of(err) or "corvian reboot failed"


_ANSWERED = re.compile(r"answers the search again after ([0-9.]+) s")


def waited_seconds(out):
    """The seconds corvian reboot --wait says the controller was silent, or None."""
    found = _ANSWERED.search(out or "")
    return float(found.group(1)) if found else None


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


def login_rows(params, rows):
    """Each row's login pair: its own user and password, else the task's.

    A row that ends with no user or no password is named, before corvian runs.
    """
    missing = []
    for row in rows:
        row["user"] = row.get("user") or params.get("user")
        if row.get("password") is None:
            row["password"] = params.get("password")
        if not row["user"] or row["password"] is None:
            missing.append(str(row["cpu_id"]))
    if missing:
        raise CorvianFailure("no user name or password for %s: give user and password for the "
                             "task or for the controller" % ", ".join(missing))


def apply_plan(module, rows, check_mode):
    """One corvian apply of every row (dicts of cpu_id, settings, user and
    password, as login_rows made them): its result entries in the rows'
    order, corvian's exit code and standard error.

    The task's pair goes in a password file, the others in a credentials
    file, both of mode 0600 and removed when corvian ends; the plan holds no
    password.
    """
    params = module.params
    shared_user, shared_password = params.get("user"), params.get("password")
    shared = bool(shared_user) and shared_password is not None
    own = [(row["cpu_id"], row["user"], row["password"]) for row in rows
           if not shared or (row["user"], row["password"]) != (shared_user, shared_password)]
    plan = json.dumps({"controllers": [plan_row(row["cpu_id"], row["settings"])
                                       for row in rows]})
    with contextlib.ExitStack() as files:
        plan_file = files.enter_context(private_file(module.tmpdir, "plan.json", plan))
        password_file = credentials_file = None
        if shared:
            password_file = files.enter_context(
                private_file(module.tmpdir, "password", shared_password + "\n"))
        if own:
            credentials_file = files.enter_context(
                private_file(module.tmpdir, "credentials.csv", credentials_text(own)))
        command = apply_command(params, plan_file, check_mode, password_file, credentials_file)
        rc, out, err = module.run_command(command)
    entries = controller_entries(parse_document(rc, out, err, "apply"), len(rows))
    return entries, rc, err


def reboot_and_wait(module, cpu_id, user, password, wait=True):
    """corvian reboot (with --wait): None when done, else the reason; and the
    seconds the controller was silent, when it said so."""
    with private_file(module.tmpdir, "password", password + "\n") as password_file:
        rc, out, err = module.run_command(
            reboot_command(module.params, cpu_id, user, password_file, wait))
    if rc != 0:
        return reboot_failure(err), None
    return None, waited_seconds(out)
