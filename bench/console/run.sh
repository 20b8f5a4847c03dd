#!/usr/bin/env bash
# The console's hot path measured side by side on this machine, in one run:
#   - GET /sysDictionaryDetail/findSysDictionaryDetail?ID=n with a valid token (token check, policy check, one
#     primary-key read, JSON) through the real server binary, on a PostgreSQL and on a MariaDB primary;
#   - pgbench -S -M prepared against the same PostgreSQL server at 8, 16 and 64 clients (the best counts);
#   - the public JSON route POST /base/check-pgsql (refused without the service key: an answer from memory);
#   - a 1 KiB file from the stored-files tree and the same file from nginx;
#   - the audited write POST /api/createApi, a fresh path each time (the cost of the audit insert);
#   - the server's resident size at rest, then every minute of SOAK seconds of the read load.
# wrk runs with 64 connections, 2 threads and a 10 s time-out (a slow answer counts in the latencies instead of
# being dropped). Prints one table: requests per second, p50, p99 and the ratios.
# Usage: bench/console/run.sh [seconds per target, default 10]
#        SOAK=seconds of the memory run (default 300, 0 skips it); ROUNDS (default 1, medians over rounds);
#        CONNECTIONS (64); ONLY=regex runs only the targets whose label matches (profiling one route);
#        POOL_IDLE / POOL_OPEN: the servers' database pools (default 64 / 100);
#        KEEP=1 keeps the work folder; HOLD=1 sets everything up and waits (for perf or wrk by hand).
# Starts its own MariaDB, PostgreSQL and Redis (scripts/services) in the work folder; needs wrk, nginx and pgbench
# (scripts/install-deps installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
. bench/lib.sh
DURATION=${1:-10}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-2}
ROUNDS=${ROUNDS:-1}
SOAK=${SOAK:-300}
KEY="console-bench-signing-key"
DETAILS=1000
# The servers' connection pools: enough idle connections for every wrk connection, so none is closed and reopened.
POOL_IDLE=${POOL_IDLE:-64}
POOL_OPEN=${POOL_OPEN:-100}

for tool in wrk nginx pgbench psql mysql python3 curl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j2 server bench_console_seed >/dev/null

WORK=$(mktemp -d /tmp/console-bench.XXXXXX)
chmod 755 "$WORK"  # the PostgreSQL server runs as its own user when this runs as root
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  scripts/services stop "$WORK/svc" >/dev/null 2>&1 || true
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# A free port can be taken by another program between the pick and the bind: try again with fresh ports.
for attempt in 1 2 3; do
  if exports=$(scripts/services start "$WORK/svc"); then eval "$exports"; break; fi
  scripts/services stop "$WORK/svc" >/dev/null 2>&1 || true
  rm -rf "$WORK/svc"
  [ "$attempt" = 3 ] && { echo "run.sh: the services did not start" >&2; exit 1; }
done
NAME="console_bench"
mysql_admin() { mysql -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" ${MYSQL_PASSWORD:+-p"$MYSQL_PASSWORD"} -e "$1"; }
pg_admin() { PGPASSWORD="$PG_PASSWORD" psql -q -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" -d "${2:-postgres}" -c "$1"; }
wait_http() {
  for _ in $(seq 300); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.05; done
  echo "run.sh: nothing answers on port $1" >&2; return 1
}
rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }

# ---- databases -------------------------------------------------------------------------------------------------
mysql_admin "CREATE DATABASE $NAME"
pg_admin "CREATE DATABASE $NAME"
MYSQL_DSN="$MYSQL_USER:$MYSQL_PASSWORD@tcp($MYSQL_HOST:$MYSQL_PORT)/$NAME?charset=utf8mb4&parseTime=True&loc=Local"
PG_DSN="host=$PG_HOST user=$PG_USER password=$PG_PASSWORD dbname=$NAME port=$PG_PORT sslmode=disable TimeZone=UTC"
for kind in pgsql mysql; do
  dsn=$PG_DSN; [ "$kind" = mysql ] && dsn=$MYSQL_DSN
  "$ROOT/build/bench_console_seed" "$kind" "$dsn" "$KEY" "$DETAILS" >"$WORK/seed-$kind.out" 2>"$WORK/seed-$kind.err" \
    || { echo "run.sh: seeding $kind failed" >&2; cat "$WORK/seed-$kind.err" >&2; exit 1; }
done
TOKEN=$(awk '$1 == "token" { print $2 }' "$WORK/seed-pgsql.out")
read -r FIRST_PG LAST_PG < <(awk '$1 == "ids" { print $2, $3 }' "$WORK/seed-pgsql.out")
read -r FIRST_MY LAST_MY < <(awk '$1 == "ids" { print $2, $3 }' "$WORK/seed-mysql.out")
# pgbench's own tables in a database of their own on the same server.
pg_admin "CREATE DATABASE pgbench_db"
PGPASSWORD="$PG_PASSWORD" pgbench -q -i -s 10 -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" pgbench_db >/dev/null 2>&1

# ---- servers ---------------------------------------------------------------------------------------------------
mkdir -p "$WORK/static"
python3 -c 'import sys; sys.stdout.write(("0123456789abcdef" * 64)[:1024])' >"$WORK/static/small.txt"
start_server() {  # kind port
  local kind=$1 port=$2 dir="$WORK/run-$1" block
  mkdir -p "$dir/resource" "$dir/uploads/file"
  cp -r "$ROOT/server/resource/lang" "$dir/resource/"
  cp -r "$ROOT/server/templates" "$dir/"
  cp "$WORK/static/small.txt" "$dir/uploads/file/"
  if [ "$kind" = mysql ]; then
    block="mysql: {path: \"$MYSQL_HOST\", port: \"$MYSQL_PORT\", config: \"charset=utf8mb4&parseTime=True&loc=Local\", db-name: \"$NAME\", username: \"$MYSQL_USER\", password: \"$MYSQL_PASSWORD\", engine: InnoDB, max-idle-conns: $POOL_IDLE, max-open-conns: $POOL_OPEN, log-mode: error, log-zap: false}"
  else
    block="pgsql: {path: \"$PG_HOST\", port: \"$PG_PORT\", config: \"sslmode=disable TimeZone=UTC\", db-name: \"$NAME\", username: \"$PG_USER\", password: \"$PG_PASSWORD\", max-idle-conns: $POOL_IDLE, max-open-conns: $POOL_OPEN, log-mode: error, log-zap: false}"
  fi
  cat >"$dir/config.yaml" <<YAML
jwt: {signing-key: "$KEY", expires-time: 7d, buffer-time: 1d, issuer: bench}
zap: {level: info, prefix: "", format: console, director: log, encode-level: LowercaseLevelEncoder, stacktrace-key: stacktrace, max-age: 7, show-line: false, log-in-console: false}
redis: {db: 0, addr: "$REDIS_ADDR", password: ""}
system: {env: public, addr: $port, db-type: $kind, oss-type: local, use-multipoint: false, use-redis: false}
$block
db-list: []
local: {path: uploads/file, store-path: uploads/file}
language: {language: en, dir: ./resource/lang/}
YAML
  # Standard output goes to a file, as under a service manager: the request lines are part of the cost.
  (cd "$dir" && exec "$ROOT/build/server" -c config.yaml >"$WORK/server-$kind.out" 2>"$WORK/server-$kind.err") &
  PIDS+=($!)
  wait_http "$port" || { tail -n 30 "$WORK/server-$kind.out" "$WORK/server-$kind.err" >&2; exit 1; }
}
PG_PORT_HTTP=$(free_port); start_server pgsql "$PG_PORT_HTTP"; PG_SERVER_PID=${PIDS[-1]}
MY_PORT_HTTP=$(free_port); start_server mysql "$MY_PORT_HTTP"

NGINX_PORT=$(free_port)
start_nginx "$WORK" "$NGINX_PORT" "$WORK/static"
PIDS+=("$NGINX_PID")
wait_http "$NGINX_PORT"

# ---- answers are checked before they are counted ---------------------------------------------------------------
check_json() {  # label expected-code curl-args...
  local label=$1 code=$2; shift 2
  local answer; answer=$(curl -sS "$@")
  python3 - "$label" "$code" "$answer" <<'PY' || exit 1
import json, sys
label, code, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
try:
    a = json.loads(text)
except ValueError:
    sys.exit(f"run.sh: {label} answers no JSON: {text[:200]}")
if a.get("code") != code:
    sys.exit(f"run.sh: {label} answers {text[:300]}")
PY
}
check_json "the PostgreSQL read" 0 -H "x-token: $TOKEN" \
  "http://127.0.0.1:$PG_PORT_HTTP/sysDictionaryDetail/findSysDictionaryDetail?ID=$FIRST_PG"
check_json "the MariaDB read" 0 -H "x-token: $TOKEN" \
  "http://127.0.0.1:$MY_PORT_HTTP/sysDictionaryDetail/findSysDictionaryDetail?ID=$FIRST_MY"
check_json "the public JSON route" 7 -X POST "http://127.0.0.1:$PG_PORT_HTTP/base/check-pgsql"
check_json "the audited write" 0 -X POST -H "x-token: $TOKEN" -H 'Content-Type: application/json' \
  -d '{"path":"/bench/check","description":"d","apiGroup":"bench","method":"POST"}' \
  "http://127.0.0.1:$PG_PORT_HTTP/api/createApi"
cmp -s "$WORK/static/small.txt" <(curl -sS "http://127.0.0.1:$PG_PORT_HTTP/uploads/file/small.txt") \
  || { echo "run.sh: the stored-files tree does not serve the file" >&2; exit 1; }

# wrk scripts: a read picks a random key of the seeded rows; the write sends a fresh path each time. Answers other
# than code 0 are counted as failures and fail the run.
read_lua() {  # first last
  cat <<LUA
local first, last = $1, $2
local failures = 0
math.randomseed(os.time())
wrk.headers["x-token"] = "$TOKEN"
request = function()
  return wrk.format("GET", "/sysDictionaryDetail/findSysDictionaryDetail?ID=" .. math.random(first, last))
end
response = function(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":0', 1, true) then failures = failures + 1 end
end
done = function() io.write("failures: " .. failures .. "\n") end
LUA
}
read_lua "$FIRST_PG" "$LAST_PG" >"$WORK/read-pg.lua"
read_lua "$FIRST_MY" "$LAST_MY" >"$WORK/read-my.lua"
cat >"$WORK/check-pgsql.lua" <<'LUA'
wrk.method = "POST"
local failures = 0
response = function(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":7', 1, true) then failures = failures + 1 end
end
done = function() io.write("failures: " .. failures .. "\n") end
LUA
cat >"$WORK/create-api.lua" <<LUA
local counter = 0
local failures = 0
-- Each thread writes under a path prefix of its own, drawn in the main state at set-up.
math.randomseed(os.time())
id = "0"
setup = function(thread) thread:set("id", tostring(math.random(1, 1000000000))) end
wrk.headers["x-token"] = "$TOKEN"
wrk.headers["Content-Type"] = "application/json"
request = function()
  counter = counter + 1
  local body = '{"path":"/bench/' .. id .. '/' .. counter .. '","description":"load","apiGroup":"bench","method":"POST"}'
  return wrk.format("POST", "/api/createApi", nil, body)
end
response = function(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":0', 1, true) then failures = failures + 1 end
end
done = function() io.write("failures: " .. failures .. "\n") end
LUA

# Prints "rps p50_ms p99_ms" for one wrk run.
run_wrk() {  # script-or-empty url
  local out args=(-t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --timeout 10s --latency)
  [ -n "$1" ] && args+=(-s "$1")
  out=$(wrk "${args[@]}" "$2")
  echo "$out" >>"$WORK/wrk.txt"
  if echo "$out" | grep -q 'Non-2xx\|Socket errors'; then echo "run.sh: errors from $2" >&2; echo "$out" >&2; exit 1; fi
  if echo "$out" | grep -q '^failures: [1-9]'; then echo "run.sh: failed answers from $2" >&2; echo "$out" >&2; exit 1; fi
  echo "$out" | wrk_summary
}
# Prints "tps p50_ms p99_ms" for pgbench -S -M prepared at one client count (latencies from its per-transaction log).
run_pgbench() {  # clients
  local out dir="$WORK/pgbench-$1-$RANDOM"
  mkdir -p "$dir"
  out=$(cd "$dir" && PGPASSWORD="$PG_PASSWORD" pgbench -S -M prepared -n -c "$1" -j "$THREADS" -T "$DURATION" -l \
    -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" pgbench_db 2>&1)
  echo "$out" >>"$WORK/pgbench.txt"
  local tps; tps=$(echo "$out" | awk '/^tps = / { print $3; exit }')
  cat "$dir"/pgbench_log.* | awk '{ print $3 }' | sort -n | awk -v tps="$tps" '
    { v[NR] = $1 } END { printf "%.0f %.3f %.3f\n", tps, v[int(NR * 0.5)] / 1000, v[int(NR * 0.99)] / 1000 }'
  rm -rf "$dir"
}

PG=http://127.0.0.1:$PG_PORT_HTTP
MY=http://127.0.0.1:$MY_PORT_HTTP
targets=(
  "pgbench -S -M prepared, 8 clients|pgbench 8"
  "pgbench -S -M prepared, 16 clients|pgbench 16"
  "pgbench -S -M prepared, 64 clients|pgbench 64"
  "console read, PostgreSQL|wrk $WORK/read-pg.lua $PG/"
  "console read, MariaDB|wrk $WORK/read-my.lua $MY/"
  "audited write, PostgreSQL|wrk $WORK/create-api.lua $PG/"
  "public JSON route|wrk $WORK/check-pgsql.lua $PG/base/check-pgsql"
  "stored-files tree 1 KiB|wrk - $PG/uploads/file/small.txt"
  "nginx static 1 KiB|wrk - http://127.0.0.1:$NGINX_PORT/static/small.txt"
)
if [ -n "${ONLY:-}" ]; then
  kept=()
  for t in "${targets[@]}"; do [[ "${t%%|*}" =~ $ONLY ]] && kept+=("$t"); done
  targets=("${kept[@]}")
fi
echo "server pids: PostgreSQL primary $PG_SERVER_PID, MariaDB primary ${PIDS[1]}" >&2
if [ -n "${HOLD:-}" ]; then
  # Everything stays up for manual runs (perf, wrk by hand) until this script is stopped.
  echo "holding: PG=$PG MY=$MY token=$TOKEN ids=$FIRST_PG-$LAST_PG/$FIRST_MY-$LAST_MY lua=$WORK/read-pg.lua" >&2
  sleep infinity & wait $!
fi
REST_KIB=$(rss_kib "$PG_SERVER_PID")
# Warm-up: every route for two seconds at the full connection count, so that the servers' pools hold a connection
# per worker before timing starts (pgbench, too, leaves its connection time out of its figure), the rules are
# loaded and the files cached.
for t in "${targets[@]}"; do
  set -- ${t#*|}
  [ "$1" = wrk ] || continue
  s=$2; [ "$s" = - ] && s=""
  wrk -t"$THREADS" -c"$CONNECTIONS" -d2s --timeout 10s ${s:+-s "$s"} "$3" >/dev/null
done
: >"$WORK/results.txt"
for round in $(seq "$ROUNDS"); do
  for i in "${!targets[@]}"; do
    set -- ${targets[$i]#*|}
    if [ "$1" = pgbench ]; then r=$(run_pgbench "$2"); else s=$2; [ "$s" = - ] && s=""; r=$(run_wrk "$s" "$3"); fi
    echo "$i $r" >>"$WORK/results.txt"
  done
done

# Memory: the PostgreSQL server's resident size at rest (after start-up, before any load), after the runs above,
# and at each minute of SOAK seconds of the read load.
: >"$WORK/memory.txt"
echo "at rest, before load|$REST_KIB" >>"$WORK/memory.txt"
echo "after the runs above|$(rss_kib "$PG_SERVER_PID")" >>"$WORK/memory.txt"
if [ "$SOAK" -gt 0 ]; then
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SOAK}s" --timeout 10s -s "$WORK/read-pg.lua" "$PG/" >"$WORK/soak.txt" &
  SOAK_PID=$!
  elapsed=0
  while [ "$elapsed" -lt "$SOAK" ]; do
    step=$(( SOAK - elapsed < 60 ? SOAK - elapsed : 60 ))
    sleep "$step"; elapsed=$(( elapsed + step ))
    echo "after ${elapsed}s of read load|$(rss_kib "$PG_SERVER_PID")" >>"$WORK/memory.txt"
  done
  wait "$SOAK_PID"
  grep -q '^failures: 0$' "$WORK/soak.txt" || { echo "run.sh: failed answers in the memory run" >&2; cat "$WORK/soak.txt" >&2; exit 1; }
  SOAK_RPS=$(awk '$1 == "Requests/sec:" { print $2 }' "$WORK/soak.txt")
  echo "(read load during the memory run: $SOAK_RPS req/s)|" >>"$WORK/memory.txt"
fi

labels=$(printf '%s\n' "${targets[@]}" | cut -d'|' -f1)
python3 - "$WORK" "$CONNECTIONS" "$THREADS" "$DURATION" "$ROUNDS" <<PY
import statistics, sys
work, conns, threads, duration, rounds = sys.argv[1:]
labels = """$labels""".split("\n")
rows = {}
for line in open(work + "/results.txt"):
    i, rps, p50, p99 = line.split()
    rows.setdefault(int(i), []).append((float(rps), float(p50), float(p99)))
med = {i: [statistics.median(x[k] for x in v) for k in range(3)] for i, v in rows.items()}
pgbench = [med[i][0] for i in med if labels[i].startswith("pgbench")]
best_pgbench = max(pgbench) if pgbench else 0
nginx = next((med[i][0] for i in med if labels[i].startswith("nginx")), 0)
print()
print(f"wrk {conns} connections, {threads} threads, {duration}s per target, {rounds} round(s); pgbench -j {threads}; "
      f"server pools $POOL_IDLE idle / $POOL_OPEN open")
print(f"{'target':<40} {'req/s':>9} {'p50 ms':>8} {'p99 ms':>8}  ratio")
for i in sorted(med):
    rps, p50, p99 = med[i]
    ratio = ""
    if labels[i].startswith("console read") and best_pgbench: ratio = f"{rps / best_pgbench:.2f} x best pgbench"
    if labels[i].startswith(("public JSON", "stored-files")) and nginx: ratio = f"{rps / nginx:.2f} x nginx"
    print(f"{labels[i]:<40} {rps:>9.0f} {p50:>8.3f} {p99:>8.3f}  {ratio}")
print()
print("server resident size (PostgreSQL primary)")
for line in open(work + "/memory.txt"):
    label, kib = line.rstrip("\n").split("|")
    print(f"  {label:<38} {int(kib) / 1024:>8.1f} MiB" if kib else f"  {label}")
print()
print("aims: console read >= 0.50 x best pgbench, p99 < 10 ms; JSON route >= 0.60 x nginx; stored-files tree >= 0.80 x nginx")
PY
