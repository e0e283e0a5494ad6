#!/usr/bin/env bash
# Times a whole tarnwick-cli job against wget2, curl and aria2c, each fetching the same pictures
# from the same local nginx with six transfers at a time.
#
#   bench/compare_downloaders.sh [ROUNDS]        (default 5 rounds per set)
#
# Sets: 2000 pictures of 60 KB, and 200 pictures of 2 MB. Runs alternate between the tools (the
# starting tool rotates each round); the report gives the median wall time, the median peak
# memory ("Maximum resident set size" of /usr/bin/time -v) and each tool's time as a ratio to
# Tarnwick's (above 1: slower than Tarnwick). Every run is checked for the full file count.
#
# Environment: BUILD_DIR (default build-bench-cli, a Release build made here), PORT (default
# 18917), KEEP=1 keeps the temporary folder.
set -euo pipefail

ROUNDS=${1:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench-cli}
PORT=${PORT:-18917}

for tool in nginx wget2 curl aria2c python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup.sh)" >&2; exit 1; }
done

echo "== building tarnwick-cli (Release) in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  -DTARNWICK_GUI=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target tarnwick-cli >/dev/null
CLI="$BUILD_DIR/cli/tarnwick-cli"

TMP=$(mktemp -d /tmp/tarnwick-bench-XXXXXX)
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$TMP"; fi
}
trap cleanup EXIT

echo "== making the pictures in $TMP/www"
python3 - "$TMP/www" "$PORT" <<'EOF'
import os, sys
www, port = sys.argv[1], sys.argv[2]
base = f"http://127.0.0.1:{port}"
for name, count, size in (("small", 2000, 60 * 1024), ("large", 200, 2 * 1024 * 1024)):
    os.makedirs(f"{www}/{name}", exist_ok=True)
    width = len(str(count - 1))
    urls = []
    for i in range(count):
        path = f"/{name}/{i:0{width}d}.jpg"
        with open(www + path, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0" + os.urandom(size - 4))
        urls.append(base + path)
    with open(f"{www}/{name}.html", "w") as f:
        f.write(f"<html><head><title>{name}</title></head><body>\n")
        f.writelines(f'<img src="{u}">\n' for u in urls)
        f.write("</body></html>\n")
    with open(f"{www}/../{name}-urls.txt", "w") as f:
        f.writelines(u + "\n" for u in urls)
    with open(f"{www}/../{name}-curl.cfg", "w") as f:
        f.writelines(f'url = "{u}"\noutput = "{u.rsplit("/", 1)[1]}"\n' for u in urls)
EOF

USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat >"$TMP/nginx.conf" <<EOF
$USER_LINE
daemon off;
worker_processes 2;
pid $TMP/nginx.pid;
error_log $TMP/nginx-error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  types { text/html html; image/jpeg jpg; }
  client_body_temp_path $TMP/nginx-tmp;
  proxy_temp_path $TMP/nginx-tmp;
  fastcgi_temp_path $TMP/nginx-tmp;
  uwsgi_temp_path $TMP/nginx-tmp;
  scgi_temp_path $TMP/nginx-tmp;
  server {
    listen 127.0.0.1:$PORT;
    root $TMP/www;
  }
}
EOF
mkdir -p "$TMP/nginx-tmp"
nginx -c "$TMP/nginx.conf" -p "$TMP" &
NGINX_PID=$!
for _ in $(seq 50); do
  curl -fs -o /dev/null "http://127.0.0.1:$PORT/small.html" && break
  sleep 0.1
done

# run TOOL SET OUT: one timed run; prints "seconds kilobytes".
run() {
  local tool=$1 set=$2 out=$3 cmd
  rm -rf "$out" && mkdir -p "$out"
  case $tool in
    tarnwick) cmd=(env -C "$out" "$CLI" "http://127.0.0.1:$PORT/$set.html" --save "$out" -q) ;;
    wget2) cmd=(wget2 --no-config --max-threads=6 -q -i "$TMP/$set-urls.txt" -P "$out") ;;
    curl) cmd=(env -C "$out" curl -s --parallel --parallel-max 6 -K "$TMP/$set-curl.cfg") ;;
    aria2c) cmd=(aria2c -q -j 6 --file-allocation=none --allow-overwrite=true -d "$out"
                 -i "$TMP/$set-urls.txt") ;;
  esac
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$TMP/time.txt" "${cmd[@]}" >"$TMP/run.log" 2>&1 || {
    echo "$tool failed on $set:" >&2; cat "$TMP/run.log" >&2; exit 1; }
  end=$(date +%s.%N)
  local files
  files=$(find "$out" -name '*.jpg' -type f | wc -l)
  if [ "$files" -ne "$EXPECTED" ]; then
    echo "$tool saved $files of $EXPECTED pictures on $set" >&2; exit 1
  fi
  local rss
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$TMP/time.txt")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $rss"
}

TOOLS=(tarnwick wget2 curl aria2c)
median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

for set in small large; do
  EXPECTED=$([ $set = small ] && echo 2000 || echo 200)
  echo "== set $set ($EXPECTED pictures), $ROUNDS rounds"
  : >"$TMP/results-$set.txt"
  for round in $(seq "$ROUNDS"); do
    for k in 0 1 2 3; do
      tool=${TOOLS[$(((round + k) % 4))]}
      result=$(run "$tool" "$set" "$TMP/out-$tool")
      echo "$tool $result" >>"$TMP/results-$set.txt"
      echo "   round $round $tool: ${result% *} s, ${result#* } KB"
    done
  done
  base=$(awk '$1 == "tarnwick" {print $2}' "$TMP/results-$set.txt" | median)
  printf '   %-9s %10s %12s %18s\n' tool "median s" "peak RSS KB" "time / tarnwick"
  for tool in "${TOOLS[@]}"; do
    t=$(awk -v t="$tool" '$1 == t {print $2}' "$TMP/results-$set.txt" | median)
    m=$(awk -v t="$tool" '$1 == t {print $3}' "$TMP/results-$set.txt" | median)
    printf '   %-9s %10.3f %12.0f %18.2f\n' "$tool" "$t" "$m" "$(awk -v a="$t" -v b="$base" 'BEGIN {print a / b}')"
  done
done
