#!/usr/bin/env bash
# Load test of the console login: wrk drives POST /base/login flat out (each request with a captcha answer seeded
# in the server beforehand) while a second wrk measures the latency of the cheap private GET /user/getUserInfo.
# Prints logins per second and the cheap route's latency percentiles, with and without the login load.
# Needs the services of scripts/services (MYSQL_* in the environment).
# Usage: bench/http/login.sh [seconds]   (default 10; LOGIN_CONNECTIONS default 16)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
DURATION=${1:-10}
LOGIN_CONNECTIONS=${LOGIN_CONNECTIONS:-16}
: "${MYSQL_HOST:?start the services first: eval \"\$(scripts/services start DIR)\"}"

ninja -C build -j2 bench_login_server >/dev/null

WORK=$(mktemp -d /tmp/login-load.XXXXXX)
DB="bench_login_$$"
SERVER_PID=""
mysql_admin() { mysql -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" ${MYSQL_PASSWORD:+-p"$MYSQL_PASSWORD"} -e "$1"; }
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  mysql_admin "DROP DATABASE IF EXISTS $DB" || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mysql_admin "CREATE DATABASE $DB"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
DSN="$MYSQL_USER:${MYSQL_PASSWORD:-}@tcp($MYSQL_HOST:$MYSQL_PORT)/$DB?charset=utf8mb4&parseTime=True&loc=Local"
# Far more answers than the login load can use: ~40 logins/s at most on two cores.
PER_THREAD=$((DURATION * 200 + 1000))
"$ROOT/build/bench_login_server" "127.0.0.1:$PORT" "$DSN" "$PER_THREAD" 1 >"$WORK/out.log" 2>"$WORK/err.log" &
SERVER_PID=$!
for _ in $(seq 400); do grep -q '^token ' "$WORK/out.log" 2>/dev/null && break; sleep 0.05; done
TOKEN=$(grep '^token ' "$WORK/out.log" | head -1 | cut -d' ' -f2)
[ -n "$TOKEN" ] || { echo "login.sh: the server did not start" >&2; cat "$WORK/err.log" >&2; exit 1; }

cat > "$WORK/login.lua" <<'LUA'
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
request = function()
  local body = '{"username":"admin","password":"bench-password","captcha":"123456","captchaId":"c0-' .. n .. '"}'
  n = n + 1
  return wrk.format(nil, nil, nil, body)
end
local failures = 0
response = function(status, headers, body)
  if not string.find(body, '"code":0', 1, true) then failures = failures + 1 end
end
done = function(summary, latency, requests)
  io.write("login failures: " .. failures .. "\n")
end
LUA
cat > "$WORK/cheap.lua" <<LUA
wrk.method = "GET"
wrk.headers["x-token"] = "$TOKEN"
LUA

curl -s -H "x-token: $TOKEN" "http://127.0.0.1:$PORT/user/getUserInfo" | grep -q '"code":0' \
  || { echo "login.sh: the private route refuses the token" >&2; exit 1; }

percentiles() { awk '/Latency Distribution/ {on=1; next} on && $2 ~ /s$/ && $1 ~ /%$/ {printf "%s=%s ", $1, $2} /Requests\/sec/ {printf "req/s=%s", $2}'; }

echo "cheap GET /user/getUserInfo alone (4 connections):"
wrk -t1 -c4 -d"${DURATION}s" --latency -s "$WORK/cheap.lua" "http://127.0.0.1:$PORT/user/getUserInfo" | percentiles
echo
wrk -t1 -c"$LOGIN_CONNECTIONS" -d"$((DURATION + 4))s" -s "$WORK/login.lua" "http://127.0.0.1:$PORT/base/login" \
  >"$WORK/login.txt" &
LOGIN_PID=$!
sleep 2
echo "cheap GET /user/getUserInfo while logins run ($LOGIN_CONNECTIONS login connections):"
wrk -t1 -c4 -d"${DURATION}s" --latency -s "$WORK/cheap.lua" "http://127.0.0.1:$PORT/user/getUserInfo" | percentiles
echo
wait "$LOGIN_PID"
echo "logins: $(awk '/Requests\/sec/ {print $2}' "$WORK/login.txt")/s; $(grep 'login failures' "$WORK/login.txt")"
