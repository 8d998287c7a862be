#!/usr/bin/env python3
"""TEST DOUBLE of the corvian program, for the collection's unit tests only.

It speaks no protocol and talks to no network. It plays corvian's command line
and JSON results (search --json, apply PLAN --json --dry-run|--yes
[--credentials FILE] [--deadline S], reboot [--wait]) on
a plant kept in a JSON file named by FAKE_CORVIAN_STATE, and notes every call
there (its arguments, how the password reached it, the password file's mode)
so that a test can check what the modules hand to corvian.

The plant file: {"controllers": [{"cpuId", "name", "ip", "family", "user",
"password", "fields": {name: text}}], "faults": {...}}; faults: "garbage"
(stdout is no JSON), "exit" (exit code after a good result), "reboot" (the
reboot is refused), "silentAfterReboot" (a reboot --wait times out),
"deadlineAfter" (with --deadline, the rows from this one on are not started).
"""

import csv
import ipaddress
import json
import os
import stat
import sys

# The fields this double knows, by family, with their value check.
ON_OFF = ("on", "off")


def _address(text):
    try:
        ipaddress.IPv4Address(text)
        return True
    except ValueError:
        return False


def _number(low, high):
    def check(text):
        return text.isdigit() and low <= int(text) <= high
    return check


COMMON = {"dhcp": lambda t: t in ON_OFF, "ip": _address, "mask": _address, "gateway": _address}
FIELDS = {
    "full": dict(COMMON, **{"tcp.enabled": lambda t: t in ON_OFF, "tcp.port": _number(0, 65535)}),
    "compact": dict(COMMON, **{"keepalive": _number(5, 60), "timeout": _number(10, 255)}),
}


def any_family(name):
    return any(name in fields for fields in FIELDS.values())


class Plant:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            self.doc = json.load(f)
        self.doc.setdefault("calls", [])

    def save(self):
        with open(self.path, "w", encoding="utf-8") as f:
            json.dump(self.doc, f, indent=1)

    def fault(self, name):
        return self.doc.get("faults", {}).get(name)

    def find(self, cpu_id):
        for controller in self.doc["controllers"]:
            if cpu_id in (controller["cpuId"], "hex:" + controller["cpuId"].encode().hex().upper()):
                return controller
        return None


def hex_text(text):
    return {"text": text, "hex": text.encode("utf-8").hex().upper()}


def label(controller):
    return "%s (CPU ID %s, %s)" % (controller["name"], controller["cpuId"], controller["ip"])


def value_text(value):
    if isinstance(value, bool):
        return "on" if value else "off"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return value
    return None


def parse(argv):
    """Global options, the command, its positional arguments and its options."""
    options, positional, flags = {}, [], set()
    takes_value = {"--adapter", "--factory", "--user", "--password-file", "--rounds",
                   "--credentials", "--deadline", "--wait-timeout"}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in takes_value:
            options[arg] = argv[i + 1]
            i += 2
            continue
        if arg.startswith("--"):
            flags.add(arg)
        else:
            positional.append(arg)
        i += 1
    return options, positional, flags


def note_call(plant, argv, options):
    call = {"argv": argv, "passwordFromEnvironment": "CORVIAN_PASSWORD" in os.environ}
    path = options.get("--password-file")
    if path:
        info = os.lstat(path)
        call["passwordFile"] = path
        call["passwordFileMode"] = "%o" % stat.S_IMODE(info.st_mode)
        call["passwordFileRegular"] = stat.S_ISREG(info.st_mode)
    path = options.get("--credentials")
    if path:
        info = os.lstat(path)
        call["credentialsFile"] = path
        call["credentialsFileMode"] = "%o" % stat.S_IMODE(info.st_mode)
    plant.doc["calls"].append(call)
    return call


def read_password(options):
    with open(options["--password-file"], encoding="utf-8") as f:
        return f.readline().rstrip("\r\n")


def read_credentials(options):
    """{CPU ID: (user, password)} of --credentials, as corvian reads its CSV."""
    path = options.get("--credentials")
    if not path:
        return {}
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if rows and rows[0] == ["cpuId", "user", "password"]:
        rows = rows[1:]
    return {row[0]: (row[1], row[2]) for row in rows}


def login_pair(controller, options):
    own = read_credentials(options)
    for key in (controller["cpuId"], "hex:" + controller["cpuId"].encode().hex().upper()):
        if key in own:
            return own[key]
    if "--user" not in options:
        return None
    return options["--user"], read_password(options)


def login_refusal(controller, options):
    pair = login_pair(controller, options)
    if pair is None:
        return "no credentials for it in %s" % options.get("--credentials")
    if pair[0] != controller["user"]:
        return "login refused: Username Error!"
    if pair[1] != controller["password"]:
        return "login refused: Password Error!"
    return None


def plan_errors(path, row):
    errors = []
    for name, value in row.items():
        if name == "cpuId":
            continue
        text = value_text(value)
        if not any_family(name):
            message = "\"%s\" is no field (corvian fields lists them)" % name
        elif text is None:
            message = "\"%s\" takes a string, a number or true/false" % name
        elif not any(name in f and f[name](text) for f in FIELDS.values()):
            message = "%s: '%s' is no value it takes" % (name, text)
        else:
            continue
        errors.append({"file": path, "line": None, "field": name, "message": message})
    return errors


def outcome_of(plant, row, options, write):
    controller = plant.find(row["cpuId"])
    entry = {"label": row["cpuId"], "cpuId": hex_text(row["cpuId"]), "changes": [], "error": None}
    if controller is None:
        entry.update(outcome="missing", error="no such controller answered the search")
        return entry
    entry.update(label=label(controller), cpuId=hex_text(controller["cpuId"]))
    refusal = login_refusal(controller, options)
    if refusal:
        entry.update(outcome="failed", error=refusal)
        return entry
    fields = controller["fields"]
    wanted = {k: value_text(v) for k, v in row.items() if k != "cpuId"}
    for name in wanted:
        if name not in FIELDS[controller["family"]]:
            entry.update(outcome="failed",
                         error="no field \"%s\" in the %s family (corvian fields lists them)"
                         % (name, controller["family"]))
            return entry
    entry["changes"] = [{"field": k, "before": fields[k], "after": v}
                        for k, v in sorted(wanted.items()) if fields[k] != v]
    if not entry["changes"]:
        entry["outcome"] = "already-right"
    elif write:
        fields.update(wanted)
        controller["writes"] = controller.get("writes", 0) + 1
        entry["outcome"] = "changed"
    else:
        entry["outcome"] = "would-change"
    return entry


def run_apply(plant, options, positional, flags):
    path = positional[1]
    with open(path, encoding="utf-8") as f:
        plan = json.load(f)
    rows = plan["controllers"]
    errors = [e for row in rows for e in plan_errors(path, row)]
    if errors:
        print(json.dumps({"planErrors": errors, "controllers": []}))
        return 2
    write = "--yes" in flags and "--dry-run" not in flags
    entries = []
    stop = plant.fault("deadlineAfter") if "--deadline" in options else None
    for position, row in enumerate(rows):
        if stop is not None and position >= stop:
            entries.append({"label": row["cpuId"], "cpuId": hex_text(row["cpuId"]),
                            "changes": [], "outcome": "failed",
                            "error": "not started: the deadline passed"})
        else:
            entries.append(outcome_of(plant, row, options, write))
    counts = {k: sum(1 for e in entries if e["outcome"] == v) for k, v in
              (("changed", "changed"), ("wouldChange", "would-change"),
               ("alreadyRight", "already-right"), ("failed", "failed"), ("missing", "missing"))}
    if plant.fault("garbage"):
        print("corvian: something went wrong", file=sys.stderr)
        print("not json")
        return 1
    print(json.dumps({"dryRun": not write, "controllers": entries, "summary": counts}))
    for e in entries:
        if e["error"]:
            print("corvian: %s: %s" % (e["label"], e["error"]), file=sys.stderr)
    if plant.fault("exit") is not None:
        return plant.fault("exit")
    return 1 if counts["failed"] or counts["missing"] else 0


def run_reboot(plant, options, positional, flags):
    controller = plant.find(positional[1])
    if controller is None:
        print("corvian: %s: no such controller answered the search" % positional[1],
              file=sys.stderr)
        return 1
    refusal = login_refusal(controller, options) or plant.fault("reboot")
    if refusal:
        print("corvian: %s: %s" % (label(controller), refusal), file=sys.stderr)
        return 1
    controller["reboots"] = controller.get("reboots", 0) + 1
    print("%s: rebooting" % label(controller))
    if "--wait" in flags:
        if plant.fault("silentAfterReboot"):
            print("corvian: %s did not answer the search within %s s after the reboot"
                  % (positional[1], options.get("--wait-timeout", "60")), file=sys.stderr)
            return 1
        print("%s: answers the search again after 4.1 s" % label(controller))
    return 0


def run_search(plant):
    listed = []
    for i, c in enumerate(plant.doc["controllers"]):
        listed.append({"index": i + 1, "name": hex_text(c["name"]), "ip": c["ip"],
                       "mac": c.get("mac", "02-00-00-00-00-%02X" % (i + 1)),
                       "cpuId": hex_text(c["cpuId"]), "family": c["family"],
                       "model": 0 if c["family"] == "full" else 1, "extension": True})
    print(json.dumps(listed))
    return 0


def main(argv):
    plant = Plant(os.environ["FAKE_CORVIAN_STATE"])
    options, positional, flags = parse(argv)
    note_call(plant, argv, options)
    command = positional[0] if positional else ""
    try:
        if command == "search" and "--json" in flags:
            return run_search(plant)
        if command == "apply" and "--json" in flags:
            return run_apply(plant, options, positional, flags)
        if command == "reboot":
            return run_reboot(plant, options, positional, flags)
        print("corvian: the test double does not play %r" % argv, file=sys.stderr)
        return 2
    finally:
        plant.save()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
