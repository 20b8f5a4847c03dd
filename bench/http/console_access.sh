#!/usr/bin/env bash
# Load test of the console's access path: the same handler (a role's rules, read from memory) behind the token and
# policy checks and on a public path, each hit by wrk (64 connections, 2 threads) in interleaved rounds.
# Needs the services of scripts/services (MYSQL_* in the environment).
# Usage: bench/http/console_access.sh [seconds]   (default 10; ROUNDS rounds, default 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
DURATION=${1:-10}
CONNECTIONS=${CONNECTIONS:-64}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-2}
: "${MYSQL_HOST:?start the services first: eval \"\$(scripts/services start DIR)\"}"

ninja -C build -j2 bench_console_access_server >/dev/null

WORK=$(mktemp -d /tmp/access-load.XXXXXX)
DB="bench_access_$$"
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
"$ROOT/build/bench_console_access_server" "127.0.0.1:$PORT" "$DSN" >"$WORK/out.log" 2>"$WORK/err.log" &
SERVER_PID=$!
for _ in $(seq 200); do grep -q '^token ' "$WORK/out.log" 2>/dev/null && break; sleep 0.05; done
TOKEN=$(grep '^token ' "$WORK/out.log" | head -1 | cut -d' ' -f2)
[ -n "$TOKEN" ] || { echo "console_access.sh: the server did not start" >&2; cat "$WORK/err.log" >&2; exit 1; }

cat > "$WORK/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"authorityId":888}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["x-token"] = "$TOKEN"
LUA

run() {
  local out
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$WORK/post.lua" "$1")
  echo "$out" | grep -q 'Non-2xx' && { echo "non-2xx answers from $1" >&2; echo "$out" >&2; exit 1; }
  echo "$out" | awk '$1 == "Requests/sec:" { print $2 }'
}
# Each answer must be the granted one, or the figures measure refusals.
curl -s -X POST -H "x-token: $TOKEN" -H 'Content-Type: application/json' -d '{"authorityId":888}' \
  "http://127.0.0.1:$PORT/casbin/getPolicyPathByAuthorityId" | grep -q '"code":0' \
  || { echo "console_access.sh: the private route refuses the token" >&2; exit 1; }

targets=("public /public/getPolicyPathByAuthorityId|http://127.0.0.1:$PORT/public/getPolicyPathByAuthorityId"
         "private /casbin/getPolicyPathByAuthorityId|http://127.0.0.1:$PORT/casbin/getPolicyPathByAuthorityId")
for t in "${targets[@]}"; do wrk -t1 -c8 -d1s -s "$WORK/post.lua" "${t#*|}" >/dev/null; done
: >"$WORK/results.txt"
for round in $(seq "$ROUNDS"); do
  for i in "${!targets[@]}"; do echo "$i $(run "${targets[$i]#*|}")" >>"$WORK/results.txt"; done
done
labels=$(printf '%s\n' "${targets[@]}" | cut -d'|' -f1)
python3 - "$WORK/results.txt" <<PY
import statistics, sys
labels = """$labels""".split("\n")
rows = {}
for line in open(sys.argv[1]):
    i, rps = line.split()
    rows.setdefault(int(i), []).append(float(rps))
med = {i: statistics.median(v) for i, v in rows.items()}
print(f"{'route (${CONNECTIONS}c/${THREADS}t, ${DURATION}s x ${ROUNDS}, median)':<52} {'req/s':>9} {'x public':>9}")
for i in sorted(med):
    print(f"{labels[i]:<52} {med[i]:>9.0f} {med[i] / med[0]:>9.2f}")
PY
