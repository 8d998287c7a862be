#!/usr/bin/env bash
# The playbooks against the simulated plant in the private test network;
# ansible-test adds its verbosity options, which the driver does not take.
set -eu
args=()
for arg in "$@"; do
    case "$arg" in -*) ;; *) args+=("$arg") ;; esac
done
exec /usr/bin/python3 "$(dirname "$0")/plant_e2e.py" "${args[@]+"${args[@]}"}"
