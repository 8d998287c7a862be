#!/usr/bin/env python3
"""ansible-playbook -c local with the collection corvian.plc against a
simulated plant, inside the private test network: once on corvian-sim, once
on the independent controller peer (tests/peer/controller_peer.py).

Outside a test network it runs itself again under scripts/testnet. When none
can be made it exits 77 (CTest's skip), or fails when CI=true.

The steps, each an ansible-playbook run: info lists the controllers; check
mode reports a change and leaves every settings block as it was; apply
reports changed and the blocks hold the values (read by the peer's own
decoder, not by corvian); a second apply reports ok and writes nothing; an
unknown field, a bad value, a wrong password and a missing controller fail by
their reasons. The password, kept in a vault, appears in no output, no log, no
command line of corvian and no file left behind.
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
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))

import controller_peer  # noqa: E402  (its decoders: an independent reading of the blocks)

SKIP = 77
NO_NETWORK = 125
DEVICES = 4
PASSWORD = "Vault-kept pass 7"
VAULT_PASSWORD = "e2e vault key"
USER = "admin"

CORVIAN = os.path.abspath(os.environ.get("CORVIAN_PROGRAM",
                                         os.path.join(ROOT, "build", "cli", "corvian")))
SIM = os.environ.get("CORVIAN_SIM", os.path.join(ROOT, "build", "sim", "corvian-sim"))
TESTNET = os.environ.get("CORVIAN_TESTNET", os.path.join(ROOT, "scripts", "testnet"))
PEER = os.environ.get("CORVIAN_CONTROLLER_PEER", os.path.join(ROOT, "tests", "peer",
                                                              "controller_peer.py"))
PLAYBOOKS = os.path.join(HERE, "playbooks")
COLLECTIONS = os.path.join(ROOT, "ansible")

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
    """corvian-sim with three controllers; the third is in no plan."""
    name = "corvian-sim"

    def __init__(self, folder):
        self.folder = folder
        self.state_path = os.path.join(folder, "sim-state.json")
        self.devices = [
            {"family": 0, "name": "PRESS-1", "mac": "02-43-56-1A-2B-01"},
            {"family": 1, "name": "CONVEYOR-1", "mac": "02-43-56-1A-2B-02"},
            {"family": 0, "name": "PRESS-2", "mac": "02-43-56-1A-2B-03"},
        ]
        for device in self.devices:
            device.update(user=USER, password=PASSWORD)
        self.process = None

    def start(self):
        config = os.path.join(self.folder, "sim.json")
        with open(config, "w") as f:
            json.dump(self.devices, f)
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [SIM, "--config", config, "--quiet", "--state", self.state_path,
             "--ready-fd", str(write_end)], pass_fds=(write_end,))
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


EXAMPLES = os.path.join(COLLECTIONS, "ansible_collections", "corvian", "plc", "examples")
ITEM_RESULT = re.compile(r"^(changed|ok|failed): \[line-a\](?: =>)? \(item=([^)]+)\) => (\{.*\})$", re.M)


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

    def write_project(self, planned, listed):
        for name in ("site.yml", "discover.yml"):
            os.makedirs(self.project, exist_ok=True)
            shutil.copy(os.path.join(EXAMPLES, name), self.project)
        self.inventory = self.write("inventory.ini", (
            "[plants]\nline-a ansible_python_interpreter=/usr/bin/python3 plc_adapter=%s "
            "plc_corvian=%s\n" % (os.environ["TESTNET_CLIENT"], self.write_wrapper())))
        self.write("group_vars/plants/vars.yml", "plc_user: %s\n" % USER)
        for i, row in enumerate(planned):
            self.write("settings/line-a/controller-%d.yml" % (i + 1), json.dumps(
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

    def site(self, *options):
        """site.yml's result per settings file: (status, module result)."""
        output = self.playbook(os.path.join(self.project, "site.yml"), "-v", *options)
        results = {item: (status, json.loads(text))
                   for status, item, text in ITEM_RESULT.findall(output)}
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
                                                         status, outcome, result.get("msg")))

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

        output = self.playbook(os.path.join(PLAYBOOKS, "refusals.yml"), "-vvv")
        recap = self.recap(output)
        check(recap["failed"] == 0 and recap["ignored"] == 4, "refusals: %r" % recap)
        check(self.backend.state() == applied, "a refused task wrote")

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


def run_backend(name):
    folder = tempfile.mkdtemp(prefix="corvian-ansible-e2e-")
    try:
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
    backends = argv or ["sim", "peer"]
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
