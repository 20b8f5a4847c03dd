#!/usr/bin/env bash
# scripts/install-deps when packages are missing: its exit status and the service-start policy around apt-get, with
# and without a policy already on the machine. Package queries and installs are stood in for by small programs on
# PATH (a real install needs the network); the script itself runs unchanged.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# Every package reads as missing, or with ALL_INSTALLED set, as installed.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
[ -n "$ALL_INSTALLED" ] && { printf 'install ok installed'; exit 0; }
exit 1
SH
# Records whether the policy was in force during the install, then ends with $APT_STATUS.
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
case "$1" in update) exit 0 ;; esac
if [ -x "$POLICY_RC_D" ] && "$POLICY_RC_D" >/dev/null 2>&1; [ $? -eq 101 ]; then echo in-force >>"$LOG"; else echo absent >>"$LOG"; fi
exit "${APT_STATUS:-0}"
SH
cat >"$work/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
chmod +x "$work/bin/"*

failures=0
check() {  # name, expected status, expected apt log, whether the policy must exist afterwards, status, policy
    local name=$1 want_status=$2 want_log=$3 want_policy=$4 got_status=$5 policy=$6
    local got_log
    got_log=$(cat "$work/log" 2>/dev/null)
    local got_policy=no
    [ -e "$policy" ] && got_policy=yes
    if [ "$got_status" != "$want_status" ] || [ "$got_log" != "$want_log" ] || [ "$got_policy" != "$want_policy" ]; then
        echo "FAIL $name: status $got_status (want $want_status), apt saw '$got_log' (want '$want_log'), policy after: $got_policy (want $want_policy)"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

run() {  # apt status, whether a policy exists before
    local apt_status=$1 existing=$2
    rm -f "$work/log" "$work/policy-rc.d"
    if [ "$existing" = yes ]; then
        printf '#!/bin/sh\nexit 101\n' >"$work/policy-rc.d"
        chmod +x "$work/policy-rc.d"
    fi
    PATH="$work/bin:$PATH" POLICY_RC_D="$work/policy-rc.d" LOG="$work/log" APT_STATUS=$apt_status \
        bash "$root/scripts/install-deps" >/dev/null 2>&1
}

run 0 no;  check "no policy before, install succeeds" 0 in-force no $? "$work/policy-rc.d"
run 0 yes; check "policy already there, install succeeds" 0 in-force yes $? "$work/policy-rc.d"
run 100 no; check "no policy before, install fails" 100 in-force no $? "$work/policy-rc.d"
run 100 yes; check "policy already there, install fails" 100 in-force yes $? "$work/policy-rc.d"

# The Node.js version the console's build needs: a stand-in node reports the version, every package is there.
mkdir -p "$work/node-bin"
cat >"$work/node-bin/node" <<'SH'
#!/bin/sh
echo "$NODE_VERSION"
SH
printf '#!/bin/sh\necho 11.0.0\n' >"$work/node-bin/npm"
chmod +x "$work/node-bin/"*
node_case() {  # version, expected status, text the refusal must hold ("" when none)
    local version=$1 want=$2 text=$3 got err
    err=$(PATH="$work/node-bin:$work/bin:$PATH" ALL_INSTALLED=1 NODE_VERSION=$version \
        bash "$root/scripts/install-deps" 2>&1 >/dev/null)
    got=$?
    if [ "$got" != "$want" ] || { [ -n "$text" ] && [[ "$err" != *"$text"* ]]; } || { [ -z "$text" ] && [ -n "$err" ]; }; then
        echo "FAIL node $version: status $got (want $want), said '$err'"
        failures=$((failures + 1))
    else
        echo "ok   node $version"
    fi
}
node_case 18.19.1 1 "Node.js 18.19.1 is too old: the browser console's build needs Node.js 20.19 or later"
node_case 20.18.3 1 "needs Node.js 20.19 or later"
node_case 21.7.3 1 "needs Node.js 20.19 or later"
node_case 22.11.0 1 "needs Node.js 20.19 or later"
node_case 20.19.0 0 ""
node_case 22.12.0 0 ""
node_case 24.1.0 0 ""

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "11 passed, 0 failed"
