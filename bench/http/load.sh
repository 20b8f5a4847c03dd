#!/usr/bin/env bash
# Load test of the HTTP engine against nginx on this machine: a JSON route and a small static file served by the
# benchmark server, and the same file served by nginx, each hit by wrk (64 connections, 2 threads) with latency.
# Usage: bench/http/load.sh [seconds]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
DURATION=${1:-10}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-2}

for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j2 bench_http_bench_server >/dev/null

WORK=$(mktemp -d /tmp/http-load.XXXXXX)
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "load.sh: nothing listens on port $1" >&2
  exit 1
}

mkdir -p "$WORK/static" "$WORK/nginx"
python3 -c 'import sys; sys.stdout.write(("0123456789abcdef" * 64)[:1024])' > "$WORK/static/small.txt"

APP_PORT=$(free_port)
"$ROOT/build/bench_http_bench_server" "127.0.0.1:$APP_PORT" "$WORK/static" >"$WORK/app-access.log" 2>"$WORK/app-error.log" &
SERVER_PID=$!
wait_port "$APP_PORT"

NGINX_PORT=$(free_port)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$WORK/nginx/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log $WORK/nginx/access.log;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  types { text/plain txt; }
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location /static/ { alias $WORK/static/; }
  }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
NGINX_PID=$!
wait_port "$NGINX_PORT"

# Prints "rps p50_ms p99_ms" for one URL.
run() {
  local out
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$1")
  echo "$out" >>"$WORK/wrk.txt"
  if echo "$out" | grep -q 'Non-2xx'; then echo "load.sh: non-2xx answers from $1" >&2; echo "$out" >&2; exit 1; fi
  echo "$out" | awk '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
      if (v ~ /s$/)  { sub(/s$/, "", v);  return v * 1000 }
      return v
    }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    $1 == "Requests/sec:" { rps = $2 }
    END { printf "%.0f %.3f %.3f\n", rps, p50, p99 }'
}

# Warm-up, then the measured runs.
wrk -t1 -c8 -d1s "http://127.0.0.1:$APP_PORT/json" >/dev/null
wrk -t1 -c8 -d1s "http://127.0.0.1:$NGINX_PORT/static/small.txt" >/dev/null

read -r n_rps n_p50 n_p99 < <(run "http://127.0.0.1:$NGINX_PORT/static/small.txt")
read -r j_rps j_p50 j_p99 < <(run "http://127.0.0.1:$APP_PORT/json")
read -r s_rps s_p50 s_p99 < <(run "http://127.0.0.1:$APP_PORT/static/small.txt")

printf '\n%-26s %12s %10s %10s %8s\n' "target (${CONNECTIONS}c/${THREADS}t, ${DURATION}s)" "req/s" "p50 ms" "p99 ms" "x nginx"
printf '%-26s %12s %10s %10s %8s\n' "nginx static 1 KiB" "$n_rps" "$n_p50" "$n_p99" "1.00"
printf '%-26s %12s %10s %10s %8s\n' "engine JSON route" "$j_rps" "$j_p50" "$j_p99" "$(python3 -c "print(f'{$j_rps/$n_rps:.2f}')")"
printf '%-26s %12s %10s %10s %8s\n' "engine static 1 KiB" "$s_rps" "$s_p50" "$s_p99" "$(python3 -c "print(f'{$s_rps/$n_rps:.2f}')")"
echo
echo "aims: JSON >= 0.60x nginx, static >= 0.80x nginx, p99 < 5 ms"
