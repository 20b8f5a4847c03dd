#!/usr/bin/env bash
# Load test of the role's menu tree (POST /menu/getMenu, read on every console page load) through the real server
# binary over a seeded primary database: 31 menus in a three-level tree, role 888 granted all of them and a few
# buttons. For comparison, the in-memory private route POST /casbin/getPolicyPathByAuthorityId behind the same token
# and policy checks. wrk (64 connections, 2 threads) in interleaved rounds; prints the median requests per second
# and the latency percentiles of the last round.
# Needs the services of scripts/services (MYSQL_* / PG_* in the environment) and a built server.
# Usage: bench/http/menu_tree.sh [seconds]   (default 10; DB=mysql|pgsql, default mysql; ROUNDS default 3;
#        CONNECTIONS default 64; MAX_IDLE/MAX_OPEN: the pool, default 10/100)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
DURATION=${1:-10}
CONNECTIONS=${CONNECTIONS:-64}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-2}
DB_KIND=${DB:-mysql}
# The pool of the primary database (the sample configuration: 10 idle, 100 open).
MAX_IDLE=${MAX_IDLE:-10}
MAX_OPEN=${MAX_OPEN:-100}
KEY="menu-tree-bench-key"
: "${MYSQL_HOST:?start the services first: eval \"\$(scripts/services start DIR)\"}"

ninja -C build -j2 server bench_menu_tree_seed >/dev/null

WORK=$(mktemp -d /tmp/menu-tree-load.XXXXXX)
NAME="bench_menus_$$"
SERVER_PID=""
mysql_admin() { mysql -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" ${MYSQL_PASSWORD:+-p"$MYSQL_PASSWORD"} -e "$1"; }
pg_admin() { PGPASSWORD="$PG_PASSWORD" psql -q -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" -d postgres -c "$1"; }
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  if [ "$DB_KIND" = mysql ]; then mysql_admin "DROP DATABASE IF EXISTS $NAME" || true
  else pg_admin "DROP DATABASE IF EXISTS $NAME WITH (FORCE)" || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

if [ "$DB_KIND" = mysql ]; then
  mysql_admin "CREATE DATABASE $NAME"
  DSN="$MYSQL_USER:$MYSQL_PASSWORD@tcp($MYSQL_HOST:$MYSQL_PORT)/$NAME?charset=utf8mb4&parseTime=True&loc=Local"
  DB_BLOCK="mysql: {path: \"$MYSQL_HOST\", port: \"$MYSQL_PORT\", config: \"charset=utf8mb4&parseTime=True&loc=Local\", db-name: \"$NAME\", username: \"$MYSQL_USER\", password: \"$MYSQL_PASSWORD\", engine: InnoDB, max-idle-conns: $MAX_IDLE, max-open-conns: $MAX_OPEN, log-mode: error, log-zap: false}"
else
  pg_admin "CREATE DATABASE $NAME"
  DSN="host=$PG_HOST user=$PG_USER password=$PG_PASSWORD dbname=$NAME port=$PG_PORT sslmode=disable TimeZone=UTC"
  DB_BLOCK="pgsql: {path: \"$PG_HOST\", port: \"$PG_PORT\", config: \"sslmode=disable TimeZone=UTC\", db-name: \"$NAME\", username: \"$PG_USER\", password: \"$PG_PASSWORD\", max-idle-conns: $MAX_IDLE, max-open-conns: $MAX_OPEN, log-mode: error, log-zap: false}"
fi
"$ROOT/build/bench_menu_tree_seed" "$DB_KIND" "$DSN" "$KEY" >"$WORK/seed.out" 2>"$WORK/seed.err" \
  || { echo "menu_tree.sh: seeding failed" >&2; cat "$WORK/seed.err" >&2; exit 1; }
TOKEN=$(grep '^token ' "$WORK/seed.out" | cut -d' ' -f2)
cat "$WORK/seed.err"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/run/resource"
cp -r "$ROOT/server/resource/lang" "$WORK/run/resource/"
cp -r "$ROOT/server/templates" "$WORK/run/"
cat > "$WORK/run/config.yaml" <<YAML
jwt: {signing-key: "$KEY", expires-time: 7d, buffer-time: 1d, issuer: bench}
zap: {level: info, prefix: "", format: console, director: log, encode-level: LowercaseLevelEncoder, stacktrace-key: stacktrace, max-age: 7, show-line: false, log-in-console: false}
redis: {db: 0, addr: "127.0.0.1:1", password: ""}
system: {env: public, addr: $PORT, db-type: $DB_KIND, oss-type: local, use-multipoint: false, use-redis: false}
$DB_BLOCK
db-list: []
local: {path: uploads/file, store-path: uploads/file}
language: {language: en, dir: ./resource/lang/}
YAML
(cd "$WORK/run" && exec "$ROOT/build/server" -c config.yaml >"$WORK/server.out" 2>"$WORK/server.err") &
SERVER_PID=$!
for _ in $(seq 300); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.05; done
curl -s -o /dev/null "http://127.0.0.1:$PORT/" \
  || { echo "menu_tree.sh: the server did not start" >&2; cat "$WORK/server.out" "$WORK/server.err" | tail -n 30 >&2; exit 1; }

# Each answer must be the granted tree, or the figures measure refusals.
ANSWER=$(curl -sS -X POST -H "x-token: $TOKEN" -H 'Content-Type: application/json' "http://127.0.0.1:$PORT/menu/getMenu")
python3 - "$ANSWER" <<'PY' || { echo "menu_tree.sh: /menu/getMenu does not answer the tree" >&2; tail -20 "$WORK/server.err" >&2; exit 1; }
import json, sys
a = json.loads(sys.argv[1])
assert a["code"] == 0, a
def count(ms): return sum(1 + count(m["children"] or []) for m in ms)
n = count(a["data"]["menus"])
assert n == 31, n
print(f"/menu/getMenu answers {n} menus in {len(a['data']['menus'])} roots, {len(sys.argv[1])} bytes")
PY

cat > "$WORK/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"authorityId":888}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["x-token"] = "$TOKEN"
local failures = 0
response = function(status, headers, body)
  if not string.find(body, '"code":0', 1, true) then failures = failures + 1 end
end
done = function(summary, latency, requests)
  io.write("failures: " .. failures .. "\n")
end
LUA

targets=("POST /menu/getMenu (31 menus)|http://127.0.0.1:$PORT/menu/getMenu"
         "POST /casbin/getPolicyPathByAuthorityId|http://127.0.0.1:$PORT/casbin/getPolicyPathByAuthorityId")
for t in "${targets[@]}"; do wrk -t1 -c8 -d1s -s "$WORK/post.lua" "${t#*|}" >/dev/null; done
: >"$WORK/results.txt"
for round in $(seq "$ROUNDS"); do
  for i in "${!targets[@]}"; do
    out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$WORK/post.lua" "${targets[$i]#*|}")
    echo "$out" | grep -q '^failures: 0$' || { echo "failed answers:" >&2; echo "$out" >&2; exit 1; }
    echo "$i $(echo "$out" | awk '$1 == "Requests/sec:" { print $2 }')" >>"$WORK/results.txt"
    echo "$out" | awk '/Latency Distribution/ {on=1; next} on && $1 ~ /%$/ {printf "%s=%s ", $1, $2} END {print ""}' \
      >"$WORK/latency.$i"
  done
done
labels=$(printf '%s\n' "${targets[@]}" | cut -d'|' -f1)
python3 - "$WORK" <<PY
import statistics, sys
work = sys.argv[1]
labels = """$labels""".split("\n")
rows = {}
for line in open(work + "/results.txt"):
    i, rps = line.split()
    rows.setdefault(int(i), []).append(float(rps))
print(f"$DB_KIND (pool $MAX_IDLE idle/$MAX_OPEN open), ${CONNECTIONS} connections, ${THREADS} threads, ${DURATION}s x ${ROUNDS} rounds (median req/s; latency of the last round)")
for i in sorted(rows):
    lat = open(f"{work}/latency.{i}").read().strip()
    print(f"{labels[i]:<42} {statistics.median(rows[i]):>9.0f}  {lat}")
PY
