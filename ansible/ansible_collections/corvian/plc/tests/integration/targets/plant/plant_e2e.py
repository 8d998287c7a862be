#!/usr/bin/env python3
"""ansible-playbook -c local with the collection corvian.plc against a
simulated plant, inside the private test network: once on corvian-sim, once
on the independent controller peer (tests/peer/controller_peer.py), then a
line of 40 on corvian-sim against the time of one search, and reboots that
wait on corvian-sim's silence after a reset.

Outside a test network it runs itself again under scripts/testnet. When none
can be made it exits 77 (CTest's skip), or fails when CI=true.

The steps, each an ansible-playbook run: info lists the controllers; check
mode reports a change and leaves every settings block as it was; apply
reports changed and the blocks hold the values (read by the peer's own
decoder, not by corvian); a second apply reports ok and writes nothing; an
unknown field, a bad value, a wrong password and a missing controller fail by
their reasons; a bad settings file stops the host before any write, named.
The password, kept in a vault, appears in no output, no log, no command line
of corvian and no file left behind.

The programs come from CORVIAN_PROGRAM, CORVIAN_SIM, CORVIAN_TESTNET and
CORVIAN_CONTROLLER_PEER, else from the Corvian source tree holding this
collection (its build/ folder).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.abspath(os.path.join(HERE, *[os.pardir] * 4))
# ansible-test integration runs a copy of the collection in its own output
# folder, and without the environment: the collection is the one holding it.
_COPY = os.sep + os.path.join("tests", "output", ".tmp", "integration") + os.sep
if _COPY in COLLECTION:
    COLLECTION = COLLECTION.split(_COPY)[0]
COLLECTIONS = os.path.abspath(os.path.join(COLLECTION, *[os.pardir] * 3))
ROOT = os.path.dirname(COLLECTIONS)

SKIP = 77
NO_NETWORK = 125
DEVICES = 44
PASSWORD = "Vault-kept pass 7"
VAULT_PASSWORD = "e2e vault key"
USER = "admin"

CORVIAN = os.path.abspath(os.environ.get("CORVIAN_PROGRAM",
                                         os.path.join(ROOT, "build", "cli", "corvian")))
SIM = os.environ.get("CORVIAN_SIM", os.path.join(ROOT, "build", "sim", "corvian-sim"))
TESTNET = os.environ.get("CORVIAN_TESTNET", os.path.join(ROOT, "scripts", "testnet"))
PEER = os.environ.get("CORVIAN_CONTROLLER_PEER", os.path.join(ROOT, "tests", "peer",
                                                              "controller_peer.py"))
PLAYBOOKS = os.path.join(COLLECTION, "tests", "integration", "targets", "plant", "playbooks")
sys.path.insert(0, os.path.dirname(PEER))

import controller_peer  # noqa: E402  (its decoders: an independent reading of the blocks)

FULL_SETTINGS = {"ip": "10.3.0.11", "mask": "255.255.255.0", "gateway": "10.3.0.1",
                 "tcp.enabled": True, "tcp.port": 5020}
FULL_EXPECTED = {"ip": "10.3.0.11", "mask": "255.255.255.0", "gateway": "10.3.0.1",
                 "tcp_enabled": 1, "tcp_port": 5020}
COMPACT_SETTINGS = {"ip": "10.3.0.21", "mask": "255.255.255.0", "gateway": "10.3.0.1",
                    "keepalive": 30}
COMPACT_EXPECTED = {"ip": "10.3.0.21", "mask": "255.255.255.0", "gateway": "10.3.0.1",
                    "keepalive": 30}


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def device_address(i):
    first = [int(p) for p in os.environ["TESTNET_DEVICE_FIRST"].split(".")]
    return "%d.%d.%d.%d" % (first[0], first[1], first[2], first[3] + i)


def decode(block_hex, family):
    block = bytes.fromhex(block_hex)
    return controller_peer.decode_full(block) if family == 0 else \
        controller_peer.decode_compact(block)


class Sim:
    """corvian-sim with three controllers (the third is in no plan), or the
    devices and options given."""
    name = "corvian-sim"

    def __init__(self, folder, devices=None, options=()):
        self.folder = folder
        self.state_path = os.path.join(folder, "sim-state.json")
        self.devices = devices or [
            {"family": 0, "name": "PRESS-1", "mac": "02-43-56-1A-2B-01"},
            {"family": 1, "name": "CONVEYOR-1", "mac": "02-43-56-1A-2B-02"},
            {"family": 0, "name": "PRESS-2", "mac": "02-43-56-1A-2B-03"},
        ]
        for device in self.devices:
            device.update(user=USER, password=PASSWORD)
        self.options = list(options)
        self.process = None

    def start(self):
        config = os.path.join(self.folder, "sim.json")
        with open(config, "w") as f:
            json.dump(self.devices, f)
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [SIM, "--config", config, "--quiet", "--state", self.state_path,
             "--ready-fd", str(write_end)] + self.options, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            check(ready.read().strip() == "ready", "corvian-sim did not get ready")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None

    def state(self):
        """[(cpuId text, family, block fields, block hex)] of every controller."""
        if os.path.exists(self.state_path):
            os.remove(self.state_path)
        self.process.send_signal(signal.SIGUSR1)
        for _ in range(500):
            if os.path.exists(self.state_path):
                try:
                    with open(self.state_path) as f:
                        devices = json.load(f)["devices"]
                    break
                except ValueError:
                    pass
            time.sleep(0.01)
        else:
            raise Failure("corvian-sim wrote no state")
        return [(d["cpuId"], d["family"], decode(d["block"], d["family"]), d["block"])
                for d in devices]


class Peer:
    """The controller peer: a full, a compact, and a full one with a GBK CPU ID."""
    name = "controller_peer.py"

    def __init__(self, folder):
        self.folder = folder
        self.log_path = os.path.join(folder, "peer-log.json")
        self.controllers = [
            {"address": device_address(0), "name": "Peer Full", "cpu_id": "PEER-FULL-01",
             "mac": "02-11-22-33-44-01", "model": 0,
             "block": {"ip": "192.168.9.40", "mask": "255.255.255.0", "gateway": "192.168.9.1",
                       "tcp_enabled": 0, "tcp_port": 9001, "web_enabled": 1, "web_port": 80,
                       "mac": "02-11-22-33-44-01", "protocol": 1}},
            {"address": device_address(1), "name": "Peer Compact", "cpu_id": "PEER-Q7-02",
             "mac": "02-11-22-33-44-02", "model": 1,
             "block": {"flags": 0x02, "ip": "192.168.9.41", "mask": "255.255.255.0",
                       "gateway": "192.168.9.1", "constant": 1, "keepalive": 10, "timeout": 20,
                       "socket1_flags": 0x07, "socket1_port": 8500}},
            # 啊-GBK-03 in GBK: no UTF-8, so the plan names it by its bytes.
            {"address": device_address(2), "name": {"hex": "bfd8d6c6c6f7"},
             "cpu_id": {"hex": "b0a12d47424b2d3033"}, "mac": "02-11-22-33-44-03", "model": 0,
             "block": {"ip": "192.168.9.42", "mask": "255.255.255.0", "gateway": "192.168.9.1",
                       "tcp_enabled": 1, "tcp_port": 9002, "web_port": 80,
                       "mac": "02-11-22-33-44-03", "protocol": 1}},
        ]
        for controller in self.controllers:
            controller.update(oem=0, user=USER, password=PASSWORD)
        self.process = None

    def start(self):
        config = os.path.join(self.folder, "peer.json")
        ready = os.path.join(self.folder, "peer-ready")
        with open(config, "w") as f:
            json.dump({"controllers": self.controllers}, f)
        self.process = subprocess.Popen(
            [sys.executable, PEER, "--config", config, "--log", self.log_path, "--ready", ready],
            stdout=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(ready):
                return
            check(self.process.poll() is None, "the controller peer ended at start")
            time.sleep(0.01)
        raise Failure("the controller peer never got ready")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None
        log = self.log()
        for entry in log.get("requests", []):
            check(not entry["problems"], "the peer objected: %s" % json.dumps(entry))

    def log(self):
        with open(self.log_path) as f:
            return json.load(f)

    def state(self):
        return [(c["cpu_id"], c["model"], decode(s["block_hex"], c["model"]), s["block_hex"])
                for c, s in zip(self.controllers, self.log()["controllers"])]


def hex_of(cpu_id):
    if isinstance(cpu_id, dict):
        return cpu_id["hex"].upper()
    return cpu_id.encode().hex().upper()


EXAMPLES = os.path.join(COLLECTION, "examples")
TASK_RESULT = re.compile(r"^(changed|ok|failed|fatal): \[line-a\](?: FAILED!)? => (\{.*\})$", re.M)


class Scenario:
    """The collection's example project (site.yml, settings files, vault) on the test plant."""

    def __init__(self, backend, folder):
        self.backend = backend
        self.folder = folder
        self.project = os.path.join(folder, "project")
        self.outputs = []
        self.argv_log = os.path.join(folder, "corvian-argv.log")
        self.remote_tmp = os.path.join(folder, "remote-tmp")
        self.log_path = os.path.join(folder, "ansible.log")
        os.mkdir(self.remote_tmp, 0o700)

    # -- the files a plant's engineer writes -------------------------------------------------

    def write(self, relative, text):
        path = os.path.join(self.project, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def write_project(self, planned, listed, extra=None):
        for name in ("site.yml", "discover.yml"):
            os.makedirs(self.project, exist_ok=True)
            shutil.copy(os.path.join(EXAMPLES, name), self.project)
        self.inventory = self.write("inventory.ini", (
            "[plants]\nline-a ansible_python_interpreter=/usr/bin/python3 plc_adapter=%s "
            "plc_corvian=%s\n" % (os.environ["TESTNET_CLIENT"], self.write_wrapper())))
        self.write("group_vars/plants/vars.yml", "plc_user: %s\n" % USER)
        for i, row in enumerate(planned):
            self.write("settings/line-a/controller-%02d.yml" % (i + 1), json.dumps(
                {"cpu_id": row["cpu_id"], "settings": row["settings"]}, indent=1))
        self.vault_key = self.write("../vault-key", VAULT_PASSWORD + "\n")
        vault = self.write("group_vars/plants/vault.yml",
                           "vault_plc_password: %s\n" % json.dumps(PASSWORD))
        run = subprocess.run(["ansible-vault", "encrypt", "--vault-password-file", self.vault_key,
                              vault], env=self.environment(), capture_output=True, text=True,
                             timeout=60)
        check(run.returncode == 0, "ansible-vault: " + run.stderr)
        with open(vault) as f:
            check(PASSWORD not in f.read(), "the vault file holds the password in clear")
        # What only the test's own playbooks read.
        variables = {"plc_controllers": [dict(row, user=USER) for row in planned],
                     "expected_cpu_id_hex": [hex_of(c) for c in listed["cpu_ids"]],
                     "expected_addresses": listed["addresses"],
                     "plc_rounds": 2}  # fewer than the default: a shorter search finds them all
        variables.update(extra or {})
        self.vars = self.write("../test-vars.json", json.dumps(variables))

    def write_wrapper(self):
        """corvian behind a shim that notes each command line, as ps would show it."""
        path = os.path.join(self.folder, "corvian")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\nexec '%s' \"$@\"\n"
                    % (self.argv_log, CORVIAN))
        os.chmod(path, 0o755)
        return path

    def environment(self):
        return dict(os.environ, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
                    ANSIBLE_HOME=os.path.join(self.folder, "ansible-home"),
                    ANSIBLE_LOCAL_TEMP=os.path.join(self.folder, "local-tmp"),
                    ANSIBLE_REMOTE_TMP=self.remote_tmp, ANSIBLE_LOG_PATH=self.log_path,
                    ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0", ANSIBLE_RETRY_FILES_ENABLED="0",
                    ANSIBLE_CONFIG=os.path.join(self.folder, "no-ansible.cfg"))

    # -- running ------------------------------------------------------------------------------

    def playbook(self, path, *options, expect_rc=0):
        command = ["ansible-playbook", "-c", "local", "-i", self.inventory, "-e", "@" + self.vars,
                   "--vault-password-file", self.vault_key] + list(options) + [path]
        started = time.monotonic()
        run = subprocess.run(command, env=self.environment(), capture_output=True, text=True,
                             timeout=240, cwd=self.project)
        output = run.stdout + run.stderr
        self.outputs.append(output)
        with open(os.path.join(self.folder, "output-%d.txt" % len(self.outputs)), "w") as f:
            f.write(output)
        name = os.path.basename(path)
        print("-- %s %s: exit %d, %.1f s" % (name, " ".join(options), run.returncode,
                                             time.monotonic() - started), flush=True)
        if run.returncode != expect_rc:
            print(output)
            raise Failure("%s %s exited %d" % (name, " ".join(options), run.returncode))
        return output

    def site(self, *options, expect_rc=0):
        """site.yml's one task: its status and its result per controller by CPU ID."""
        output = self.playbook(os.path.join(self.project, "site.yml"), "-v", *options,
                               expect_rc=expect_rc)
        found = TASK_RESULT.findall(output)
        check(len(found) == 1, "site.yml gave %d task results" % len(found))
        status, text = found[0]
        result = json.loads(text)
        self.last_result = result
        results = {str(entry["cpu_id"]): (status, entry)
                   for entry in result.get("controllers", [])}
        return output, results

    @staticmethod
    def recap(output):
        found = re.search(r"^line-a\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+"
                          r"failed=(\d+)\s+skipped=(\d+)\s+rescued=(\d+)\s+ignored=(\d+)",
                          output, re.M)
        check(found, "no play recap")
        keys = ("ok", "changed", "unreachable", "failed", "skipped", "rescued", "ignored")
        return dict(zip(keys, (int(v) for v in found.groups())))

    def check_items(self, results, count, status, outcome):
        check(len(results) == count, "site.yml reported %d of %d controllers: %r" % (
            len(results), count, sorted(results)))
        for item, (shown, result) in sorted(results.items()):
            check(shown == status and result.get("outcome") == outcome,
                  "%s: %s, %s (expected %s, %s): %s" % (item, shown, result.get("outcome"),
                                                         status, outcome, result.get("error")))

    def run(self, planned, listed, expected):
        self.write_project(planned, listed)
        self.backend.start()
        try:
            self.steps(planned, expected, listed)
        finally:
            self.backend.stop()
        self.check_no_password_anywhere()

    def steps(self, planned, expected, listed):
        count = len(planned)
        self.playbook(os.path.join(PLAYBOOKS, "info.yml"))
        # The README's first step: discover.yml names every controller with its address.
        output = self.playbook(os.path.join(self.project, "discover.yml"))
        for address in listed["addresses"]:
            check(re.search(r'"msg": "\S+  %s  ' % re.escape(address), output),
                  "discover.yml does not show %s" % address)

        initial = self.backend.state()
        output, results = self.site("--check", "--diff")
        self.check_items(results, count, "changed", "would-change")
        check(self.backend.state() == initial, "check mode changed a controller")
        for field, value in (("ip", expected[0]["ip"]), ("tcp.port", "5020")):
            check(re.search(r"^\+%s: %s$" % (re.escape(field), re.escape(value)), output, re.M),
                  "the diff shows no new %s" % field)
            check(re.search(r"^-%s: \S+$" % re.escape(field), output, re.M),
                  "the diff shows no old %s" % field)

        output, results = self.site()
        self.check_items(results, count, "changed", "changed")
        applied = self.backend.state()
        for i in range(count):
            fields = applied[i][2]
            for key, value in expected[i].items():
                check(fields[key] == value, "%s: %s is %r, not %r" % (
                    applied[i][0], key, fields[key], value))
        for unplanned in range(count, len(applied)):
            check(applied[unplanned] == initial[unplanned], "a controller outside the plan changed")

        output, results = self.site("--diff")
        self.check_items(results, count, "ok", "already-right")
        check(self.recap(output)["changed"] == 0, "the second apply reports a change")
        check(self.backend.state() == applied, "the second apply wrote")
        self.bad_settings_files(planned, applied)

        output = self.playbook(os.path.join(PLAYBOOKS, "refusals.yml"), "-vvv")
        recap = self.recap(output)
        check(recap["failed"] == 0 and recap["ignored"] == 7, "refusals: %r" % recap)
        check(self.backend.state() == applied, "a refused task wrote")

    def bad_settings_files(self, planned, applied):
        """A bad file among good ones stops the host before any write, named; a
        link to nothing is a warning."""
        first = os.path.join(self.project, "settings/line-a/controller-01.yml")
        with open(first) as f:
            good = f.read()
        changed = json.loads(good)
        changed["settings"] = dict(changed["settings"], ip="10.3.0.99")
        self.write("settings/line-a/controller-01.yml", json.dumps(changed))
        bad = self.write("settings/line-a/zz-unquoted.yml",
                         "cpu_id: 003200000000000000000017\nsettings: {ip: 10.3.0.98}\n")
        output = self.playbook(os.path.join(self.project, "site.yml"), expect_rc=2)
        check(re.search(r"settings/line-a/zz-unquoted\.yml: quote the CPU ID: YAML read it as a "
                        r"number", output),
              "the unquoted CPU ID's file is not named:\n" + output)
        check(self.backend.state() == applied, "a run with a bad settings file wrote")
        os.remove(bad)
        self.write("settings/line-a/controller-01.yml", good)
        dangling = os.path.join(self.project, "settings/line-a/zz-gone.yml")
        os.symlink(os.path.join(self.project, "settings/gone.yml"), dangling)
        output, results = self.site()
        self.check_items(results, len(planned), "ok", "already-right")
        check(re.search(r"settings/line-a/zz-gone\.yml: a link to nothing, skipped",
                        re.sub(r"\s+", " ", output.replace("-\n", "-"))),
              "no warning of the link to nothing:\n" + output)
        os.remove(dangling)

    def check_no_password_anywhere(self):
        texts = {"playbook output %d" % i: o for i, o in enumerate(self.outputs)}
        with open(self.log_path) as f:
            texts["ansible log"] = f.read()
        with open(self.argv_log) as f:
            texts["corvian's command lines"] = f.read()
        check("--password-file" in texts["corvian's command lines"],
              "corvian got no password file")
        for what, text in texts.items():
            check(PASSWORD not in text, "the password is in the " + what)
        for folder, dummy, files in os.walk(self.remote_tmp):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    check(PASSWORD.encode() not in f.read(),
                          "the password stays in " + os.path.join(folder, name))


LINE = 40
# The bound of the line's run: its one search and the plant's pace, against
# one corvian search's time in the same run.
LINE_FACTOR = 2.5


def line_device(i):
    return {"family": i % 2, "name": "LINE-%02d" % (i + 1), "mac": "02-43-56-1A-2B-%02X" % (i + 1)}


def line_settings(i):
    common = {"ip": "10.5.0.%d" % (i + 11), "mask": "255.255.255.0", "gateway": "10.5.0.1"}
    if i % 2 == 0:
        return dict(common, **{"tcp.enabled": True, "tcp.port": 5000 + i})
    return dict(common, keepalive=20 + i % 30)


def line_expected(i):
    settings = line_settings(i)
    expected = {"ip": settings["ip"], "mask": settings["mask"], "gateway": settings["gateway"]}
    if i % 2 == 0:
        expected.update(tcp_enabled=1, tcp_port=settings["tcp.port"])
    else:
        expected.update(keepalive=settings["keepalive"])
    return expected


class LineScenario(Scenario):
    """40 controllers of one network in one corvian.plc.controllers task,
    timed against one corvian search of the same plant."""

    def steps(self, planned, expected, listed):
        initial = self.backend.state()
        started = time.monotonic()
        search = subprocess.run([CORVIAN, "--adapter", os.environ["TESTNET_CLIENT"], "search",
                                 "--json"], capture_output=True, text=True, timeout=60)
        search_time = time.monotonic() - started
        check(search.returncode == 0, "corvian search: " + search.stderr)
        check(len(json.loads(search.stdout)) == LINE, "the search did not list the line")

        started = time.monotonic()
        output, results = self.site()
        run_time = time.monotonic() - started
        self.check_items(results, LINE, "changed", "changed")
        print("-- %d controllers in one task: %.1f s; one corvian search: %.1f s (%.2f times)"
              % (LINE, run_time, search_time, run_time / search_time), flush=True)
        check(run_time <= LINE_FACTOR * search_time,
              "the line took %.1f s, more than %.1f times one search (%.1f s)" % (
                  run_time, LINE_FACTOR, search_time))
        applied = self.backend.state()
        for i in range(LINE):
            check(applied[i][3] != initial[i][3], "%s was not written" % applied[i][0])
            for key, value in expected[i].items():
                check(applied[i][2][key] == value, "%s: %s is %r, not %r" % (
                    applied[i][0], key, applied[i][2][key], value))
        check(self.recap(output)["changed"] == 1, "the task is not changed once")

        output, results = self.site()
        self.check_items(results, LINE, "ok", "already-right")
        check(self.recap(output)["changed"] == 0, "the second run reports a change")
        check(self.backend.state() == applied, "the second run wrote")


class RebootScenario(Scenario):
    """corvian.plc.reboot, a handler and controller's reboot: true, on
    controllers silent for 4 s after a reset."""

    def steps(self, planned, expected, listed):
        started = time.monotonic()
        output = self.playbook(os.path.join(PLAYBOOKS, "reboot.yml"), "-v")
        print("-- reboot.yml: %.1f s" % (time.monotonic() - started), flush=True)
        recap = self.recap(output)
        check(recap["failed"] == 0, "reboot.yml: %r" % recap)
        for i, row in enumerate(self.backend.state()):
            check(row[2]["keepalive" if i % 2 else "tcp_port"] == expected[i],
                  "%s was not written before its reboot" % row[0])
        # Right after the playbook, a search lists the handler's controller (the
        # other is silent again after the reboot that gave up).
        search = subprocess.run([CORVIAN, "--adapter", os.environ["TESTNET_CLIENT"], "search",
                                 "--json", "--rounds", "1"], capture_output=True, text=True,
                                timeout=60)
        found = {c["cpuId"]["text"] for c in json.loads(search.stdout)}
        check(planned[1]["cpu_id"] in found, "not listed after: %r" % found)


def run_line(folder):
    backend = Sim(folder, devices=[line_device(i) for i in range(LINE)])
    cpu_ids = ["0032FFD84D4E5350000000%02X" % (i + 1) for i in range(LINE)]
    planned = [{"cpu_id": cpu_ids[i], "user": USER, "settings": line_settings(i)}
               for i in range(LINE)]
    listed = {"cpu_ids": cpu_ids, "addresses": [device_address(i) for i in range(LINE)]}
    print("== %d controllers of one network" % LINE, flush=True)
    scenario = LineScenario(backend, folder)
    scenario.run(planned, listed, [line_expected(i) for i in range(LINE)])
    print("== %d controllers: passed" % LINE, flush=True)


def run_reboot(folder):
    silence = 4000
    backend = Sim(folder, devices=[line_device(i) for i in range(2)],
                  options=["--reboot-silence", str(silence)])
    cpu_ids = ["0032FFD84D4E53500000000%d" % (i + 1) for i in range(2)]
    planned = [{"cpu_id": cpu_id, "user": USER, "settings": {}} for cpu_id in cpu_ids]
    listed = {"cpu_ids": cpu_ids, "addresses": [device_address(i) for i in range(2)]}
    print("== reboots that wait (a silence of %d ms)" % silence, flush=True)
    scenario = RebootScenario(backend, folder)
    scenario.run(planned, listed, [6001, 33])
    print("== reboots: passed", flush=True)


def run_backend(name):
    folder = tempfile.mkdtemp(prefix="corvian-ansible-e2e-")
    try:
        if name == "line":
            return run_line(folder)
        if name == "reboot":
            return run_reboot(folder)
        if name == "sim":
            backend = Sim(folder)
            planned = [{"cpu_id": "0032FFD84D4E535000000001", "user": USER,
                        "settings": FULL_SETTINGS},
                       {"cpu_id": "0032FFD84D4E535000000002", "user": USER,
                        "settings": COMPACT_SETTINGS}]
            listed = {"cpu_ids": ["0032FFD84D4E53500000000%d" % i for i in (1, 2, 3)],
                      "addresses": [device_address(i) for i in range(3)]}
            expected = [FULL_EXPECTED, COMPACT_EXPECTED]
        else:
            backend = Peer(folder)
            gbk = {"hex": "B0A12D47424B2D3033"}
            planned = [{"cpu_id": "PEER-FULL-01", "user": USER, "settings": FULL_SETTINGS},
                       {"cpu_id": "PEER-Q7-02", "user": USER, "settings": COMPACT_SETTINGS},
                       {"cpu_id": "hex:" + gbk["hex"], "user": USER,
                        "settings": dict(FULL_SETTINGS, ip="10.3.0.13")}]
            listed = {"cpu_ids": ["PEER-FULL-01", "PEER-Q7-02", gbk],
                      "addresses": [device_address(i) for i in range(3)]}
            expected = [FULL_EXPECTED, COMPACT_EXPECTED, dict(FULL_EXPECTED, ip="10.3.0.13")]
        print("== %s" % backend.name, flush=True)
        Scenario(backend, folder).run(planned, listed, expected)
        print("== %s: passed" % backend.name, flush=True)
    finally:
        if os.environ.get("CORVIAN_E2E_KEEP"):
            print("kept: %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    backends = argv or ["sim", "peer", "line", "reboot"]
    if "TESTNET_CLIENT" not in os.environ:
        run = subprocess.run([TESTNET, "--devices", str(DEVICES), "--", sys.executable,
                              os.path.abspath(__file__)] + backends)
        if run.returncode == NO_NETWORK:
            return 1 if os.environ.get("CI") == "true" else SKIP
        return run.returncode
    for tool in ("ansible-playbook", "ansible-vault"):
        if shutil.which(tool) is None:
            print("%s is not installed (./dev deps installs ansible-core)" % tool)
            return 1 if os.environ.get("CI") == "true" else SKIP
    try:
        for name in backends:
            run_backend(name)
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
