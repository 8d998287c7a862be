#!/usr/bin/env bash
# Tests of the Debian package of this build. CTest runs `build` once, then
# each other check, each in a scratch root of its own where the package is
# unpacked with dpkg -x.
#
#   package_test.sh build | contents | lintian | host-header | search
#
# From CTest's environment: CORVIAN_BUILD_DIR, CORVIAN_DEB_DIR,
# CORVIAN_SOURCE_DIR, CORVIAN_VERSION, CORVIAN_LIBDIR (lib/<multiarch>).
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

the_package() {
    local debs=("$CORVIAN_DEB_DIR"/corvian_*.deb)
    [ -f "${debs[0]}" ] || fail "no package in $CORVIAN_DEB_DIR (the build test makes it)"
    [ "${#debs[@]}" -eq 1 ] || fail "more than one package in $CORVIAN_DEB_DIR"
    echo "${debs[0]}"
}

# A scratch folder that goes when the test ends.
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvian-package.XXXXXX")
    # shellcheck disable=SC2064
    trap "rm -rf '$scratch'" EXIT
}

unpack() {
    root=$scratch/root
    mkdir -p "$root"
    dpkg -x "$(the_package)" "$root"
    moduledir=$root/usr/$CORVIAN_LIBDIR/corvian
}

cmd_build() {
    rm -rf "$CORVIAN_DEB_DIR"
    cpack -G DEB --config "$CORVIAN_BUILD_DIR/CPackConfig.cmake" -B "$CORVIAN_DEB_DIR"
    the_package >/dev/null
}

# The layout, the control fields and the modes.
cmd_contents() {
    make_scratch
    unpack
    local deb field
    deb=$(the_package)
    local expected=(
        usr/bin/corvian
        usr/bin/corvian-host
        usr/bin/corvian-sim
        usr/bin/corvian-testnet
        "usr/$CORVIAN_LIBDIR/corvian/libCorvian.so"
        "usr/$CORVIAN_LIBDIR/corvian/libAdapterProbe.so"
        usr/include/corvian/corvian.h
        "usr/$CORVIAN_LIBDIR/pkgconfig/corvian.pc"
        "usr/$CORVIAN_LIBDIR/cmake/Corvian/CorvianConfig.cmake"
        "usr/$CORVIAN_LIBDIR/cmake/Corvian/CorvianConfigVersion.cmake"
        "usr/$CORVIAN_LIBDIR/cmake/Corvian/CorvianTargets.cmake"
        usr/share/doc/corvian/copyright
        usr/share/doc/corvian/changelog.gz
        usr/share/corvian/translations/de.txt
        usr/share/corvian/translations/zh_CN.txt
        usr/share/corvian/wireshark/corvian.lua
        usr/share/man/man1/corvian.1.gz
        usr/share/man/man1/corvian-host.1.gz
        usr/share/man/man1/corvian-sim.1.gz
        usr/share/man/man1/corvian-testnet.1.gz
    )
    for file in "${expected[@]}"; do
        [ -f "$root/$file" ] || fail "$file is not in the package"
    done
    [ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside /usr"
    for file in usr/bin/corvian usr/bin/corvian-host usr/bin/corvian-sim usr/bin/corvian-testnet; do
        [ "$(stat -c %a "$root/$file")" = 755 ] || fail "$file is not mode 755"
    done
    for file in "$moduledir"/*.so; do
        [ "$(stat -c %a "$file")" = 644 ] || fail "${file#"$root"/} is not mode 644"
    done

    [ "$(dpkg-deb -f "$deb" Package)" = corvian ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$CORVIAN_VERSION" ] ||
        fail "version $(dpkg-deb -f "$deb" Version), the build says $CORVIAN_VERSION"
    field=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $field"
    for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
        [[ ", $field," == *", $dependency "* ]] || fail "Depends lacks $dependency"
    done
    gzip -dc "$root/usr/share/doc/corvian/changelog.gz" | head -1 | grep -q "^corvian ($CORVIAN_VERSION) " ||
        fail "the changelog's first entry is not version $CORVIAN_VERSION"
    grep -q "^Version: $CORVIAN_VERSION\$" "$root/usr/$CORVIAN_LIBDIR/pkgconfig/corvian.pc" ||
        fail "corvian.pc does not say version $CORVIAN_VERSION"

    [ "$("$root/usr/bin/corvian-host" --version)" = "corvian-host $CORVIAN_VERSION" ] ||
        fail "corvian-host --version"
    "$root/usr/bin/corvian-testnet" --help | grep -q -- "--devices" || fail "corvian-testnet --help"
    "$root/usr/bin/corvian-sim" --help | grep -q -- "--devices" || fail "corvian-sim --help"
    "$root/usr/bin/corvian" fields | grep -q "^  tcp.port " || fail "corvian fields"
    command -v tshark >/dev/null || fail "tshark is missing (./dev test installs it)"
    tshark -G protocols -X "lua_script:$root/usr/share/corvian/wireshark/corvian.lua" 2>/dev/null |
        grep -qP "\tcorvian$" || fail "tshark does not load the installed dissector"
}

# lintian must find no error; its warnings are printed.
cmd_lintian() {
    command -v lintian >/dev/null || fail "lintian is missing (./dev test installs it)"
    local deb output rc=0
    deb=$(the_package)
    output=$(lintian --fail-on error --display-level ">=warning" "$deb" 2>&1) || rc=$?
    printf '%s\n' "$output"
    [ "$rc" -eq 0 ] || fail "lintian reports errors"
    ! grep -q "^E: " <<<"$output" || fail "lintian reports errors"
}

# A C host built against the installed header, found once through
# pkg-config and once through the CMake package config, runs the installed
# module.
cmd_host_header() {
    make_scratch
    unpack
    local source=$CORVIAN_SOURCE_DIR/tests/host/CHost.c cflags module
    export PKG_CONFIG_SYSROOT_DIR=$root
    export PKG_CONFIG_LIBDIR=$root/usr/$CORVIAN_LIBDIR/pkgconfig
    pkg-config --exists --print-errors "corvian = $CORVIAN_VERSION" || fail "pkg-config finds no corvian $CORVIAN_VERSION"
    read -r cflags < <(pkg-config --cflags corvian) # without pkgconf's trailing blank
    module=$(pkg-config --variable=module corvian)
    [ "$cflags" = "-I$root/usr/include" ] || fail "pkg-config --cflags gives '$cflags'"
    [ "$module" = "$moduledir/libCorvian.so" ] || fail "pkg-config's module is '$module'"
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags -o "$scratch/pc-host" "$source" -ldl
    "$scratch/pc-host" "$module"
    unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

    cmake -G Ninja -S "$CORVIAN_SOURCE_DIR/tests/package/cmake-host" -B "$scratch/cmake-host" \
        -DCMAKE_PREFIX_PATH="$root/usr" -DCORVIAN_C_HOST_SOURCE="$source" \
        -DCORVIAN_EXPECTED_MODULE="$moduledir/libCorvian.so" -DCORVIAN_VERSION="$CORVIAN_VERSION" >/dev/null
    cmake --build "$scratch/cmake-host" >/dev/null
    # Without an argument it loads the Corvian_MODULE that CMake found.
    "$scratch/cmake-host/corvian-c-host"
}

# A search with the installed host, module, simulator and test network. The
# host starts without --module and with the installed German translation, its
# window on a private X server; the Search button is pressed from the
# keyboard. The module's folder is read-only and the adapter (the test
# network's client address) comes from the user's netcard.ini. The log in the
# host's folder must name that file, list every controller of our OEM and
# refuse the foreign one.
cmd_search() {
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || fail "$tool is missing (./dev test installs it)"
    done
    make_scratch
    unpack
    export SEARCH_ROOT=$root SEARCH_WORK=$scratch/work SEARCH_MODULEDIR=$moduledir
    mkdir -p "$SEARCH_WORK"
    local rc=0
    "$root/usr/bin/corvian-testnet" --devices 4 -- "$0" search-inside || rc=$?
    if [ "$rc" -eq 125 ]; then
        [ "${CI:-}" = true ] && fail "no private test network in CI"
        echo "SKIP: no private test network"
        exit 77
    fi
    [ "$rc" -eq 0 ] || fail "the search inside the test network failed ($rc)"
}

# Waits up to SECONDS for a command to succeed.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

has_text() { [ -s "$1" ]; }

log_lists_all() {
    local id
    for id in "${listed[@]}"; do
        # Every controller answers all three requests: the second answer of
        # a listed one is refused as already there.
        grep -qF "cpuid $id is exist" "$SEARCH_WORK"/Log*.txt 2>/dev/null || return 1
    done
    grep -qF "oemid $foreign_oem is invalid" "$SEARCH_WORK"/Log*.txt 2>/dev/null
}

cmd_search_inside() {
    local bin=$SEARCH_ROOT/usr/bin work=$SEARCH_WORK
    listed=(PKG-CPU-1 PKG-CPU-2 PKG-CPU-3)
    foreign_oem=77
    cat >"$work/plant.json" <<JSON
[{"cpuId": "PKG-CPU-1", "name": "Press 1"},
 {"cpuId": "PKG-CPU-2", "name": "Press 2", "family": 1},
 {"cpuId": "PKG-CPU-3", "name": "Conveyor"},
 {"cpuId": "PKG-CPU-4", "name": "Other brand", "oem": $foreign_oem}]
JSON
    # Global: the exit trap runs after this function has returned.
    pids=()
    # shellcheck disable=SC2317
    stop_all() {
        local pid
        for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
        wait 2>/dev/null || true
        chmod u+w "$SEARCH_MODULEDIR"
    }
    trap stop_all EXIT

    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    wait_for 20 has_text "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -1 "$work/display")

    "$bin/corvian-sim" --config "$work/plant.json" --quiet --state "$work/sim-state.json" \
        --ready-fd 4 4>"$work/sim-ready" &
    pids+=($!)
    wait_for 10 has_text "$work/sim-ready" || fail "the simulator did not start"

    # As installed for a user: the module's folder is not theirs to write, the
    # adapter choice lies in their own configuration folder.
    chmod a-w "$SEARCH_MODULEDIR"
    export XDG_CONFIG_HOME=$work/config
    mkdir -p "$XDG_CONFIG_HOME/corvian"
    printf '[Default]\nnet_card_ip=%s\n' "$TESTNET_CLIENT" >"$XDG_CONFIG_HOME/corvian/netcard.ini"

    # In German, from the installed sample.
    local translation=$SEARCH_ROOT/usr/share/corvian/translations/de.txt caption
    caption=$(sed -n 's/^Network Search;//p' "$translation")
    [ -n "$caption" ] || fail "de.txt does not translate the window's caption"

    (cd "$work" && QT_QPA_PLATFORM=xcb exec "$bin/corvian-host" --translate "$translation" \
        >"$work/host.out" 2>&1) &
    local host=$!
    pids+=("$host")
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1) ||
        fail "no window \"$caption\": $(cat "$work/host.out")"

    grep -qF " $SEARCH_MODULEDIR/libCorvian.so" "/proc/$host/maps" ||
        fail "the host did not load the installed module"
    grep -qF "ReadAdapterIp: the adapter $TESTNET_CLIENT from $XDG_CONFIG_HOME/corvian/netcard.ini" \
        "$work"/Log*.txt || fail "the module did not read the user's netcard.ini"

    xdotool windowfocus --sync "$window"
    # The Search button has the focus when the window opens.
    xdotool key --clearmodifiers Return
    wait_for 20 log_lists_all || {
        cat "$work"/Log*.txt >&2 || true
        fail "the log does not list ${listed[*]} and refuse OEM $foreign_oem"
    }

    xdotool key --clearmodifiers Escape
    local rc=0
    timeout 10 tail --pid="$host" -f /dev/null || fail "the host did not end after Escape"
    wait "$host" || rc=$?
    [ "$rc" -eq 0 ] || fail "corvian-host ended with $rc: $(cat "$work/host.out")"
    echo "search: ${listed[*]} listed, OEM $foreign_oem refused, host ended with 0"
}

case "${1:-}" in
    build) cmd_build ;;
    contents) cmd_contents ;;
    lintian) cmd_lintian ;;
    host-header) cmd_host_header ;;
    search) cmd_search ;;
    search-inside) cmd_search_inside ;;
    *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
