#!/usr/bin/env bash
# Times a whole tarnwick-cli job against the limit (bench/net/limit_download.cpp: plain libcurl,
# six threads with one kept-alive handle each, writing straight to the final name), the limit
# with pages (bench/net/limit_pages_download.cpp: the same six handles also fetch the pages and
# cut the addresses out with the literal keywords src=" and ", overlapped with the pictures),
# wget2, curl and aria2c, each fetching the same pictures from the same local nginx six at a
# time.
#
#   bench/compare_downloaders.sh [ROUNDS]        (default 9 rounds per set)
#
# Sets (SETS="small large" picks some; default all, in this order):
#   small     2000 pictures of 60 KB on one page
#   small2    the same on two cores: every tool runs under `taskset -c 0,1`
#   large     200 pictures of 2 MB on one page
#   paged     20,000 pictures of 8 KB over 200 numbered pages ("(*)", 100 pictures a page)
#   onepic    1,000 numbered pages with one picture of 60 KB each
#   samename  10,000 pictures of 8 KB all named a.jpg (/same/<i>/a.jpg); Tarnwick names them
#             from the address, so it makes "a (1).jpg" ... "a (9999).jpg"
#   fail404   60 pictures answering 404 (Tarnwick with its default retries)
#   huge      100,000 pictures of 1 KB on one page (Tarnwick and the two limits only)
# The peers and the limit get the flat list of picture addresses (no pages); the limit with
# pages gets the pages (it sits samename out: it names every picture a.jpg). On samename the
# limit and curl are given the names Tarnwick makes ("a (N).jpg"), since curl numbers a taken
# name only up to 100. wget2 and aria2c sit samename out: wget2 finds its a.jpg.N names by
# trying every number from 1 up (166 s for the set, quadratic), and aria2c ends with status 0
# having kept fewer than a fifth of the files.
#
# Each round runs every tool once, after a `sync`, the starting tool rotating from round to
# round. Every run is checked: the full file count and exit status 0, or on fail404 no file and a
# non-zero exit status (the failure reported). The table at the end gives, for every set and
# tool, the median wall time, the median peak memory ("Maximum resident set size" of
# /usr/bin/time -v) and the median of the per-round ratios tool time / limit time (above 1:
# slower than the limit), the same to the limit with pages, and the median CPU time (user and
# system, from getrusage by /usr/bin/time) per picture. On samename and fail404 the seconds are
# the figure, and no ratio is given.
#
# Tarnwick cuts the addresses with the same literal keywords as the limit with pages (src=" and
# "); AUTOMATIC=1 gives it its default, the automatic rule set, instead (each page parsed as a
# browser builds it).
#
# Environment: SETS, AUTOMATIC, ONLY (a list of tools, e.g. ONLY="tarnwick limit limitp": the others of each
# set sit out), BEFORE (another tarnwick-cli, e.g. of an older commit: the tool "before" runs it
# beside this one), BUILD_DIR (default build-bench-cli, a Release build made here), PORT (default
# 18917), KEEP=1 keeps the temporary folder.
set -euo pipefail

ROUNDS=${1:-9}
SETS=${SETS:-small small2 large paged onepic samename fail404 huge}
read -ra SET_LIST <<<"$SETS"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench-cli}
PORT=${PORT:-18917}
BASE="http://127.0.0.1:$PORT"
RULE=(--kstart 'src="' --kend '"')
if [[ ${AUTOMATIC:-0} == 1 ]]; then RULE=(); fi

for set in "${SET_LIST[@]}"; do
  case $set in
    small | small2 | large | paged | onepic | samename | fail404 | huge) ;;
    *) echo "unknown set: $set" >&2; exit 2 ;;
  esac
done
for tool in nginx wget2 curl aria2c python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup.sh)" >&2; exit 1; }
done

echo "== building tarnwick-cli and the limits (Release) in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  -DTARNWICK_GUI=OFF -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target tarnwick-cli limit_download limit_pages_download >/dev/null
CLI="$BUILD_DIR/cli/tarnwick-cli"
LIMIT="$BUILD_DIR/bench/net/limit_download"
LIMITP="$BUILD_DIR/bench/net/limit_pages_download"

TMP=$(mktemp -d /tmp/tarnwick-bench-XXXXXX)
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$TMP"; fi
}
trap cleanup EXIT

# The site: for each set its pictures and pages under www/, and in lists/ the picture addresses
# (<data>-urls.txt), the limit's list with file names (<data>-limit.txt), curl's config
# (<data>-curl.cfg) and the page addresses (<data>-pages.txt). small2 uses small's files.
echo "== making the site in $TMP/www"
python3 - "$TMP" "$BASE" "${SET_LIST[@]}" <<'EOF'
import os, sys
tmp, base, sets = sys.argv[1], sys.argv[2], set(sys.argv[3:])
www, lists = f"{tmp}/www", f"{tmp}/lists"
os.makedirs(lists, exist_ok=True)
KB = 1024

def picture(path, size):
    os.makedirs(os.path.dirname(www + path), exist_ok=True)
    with open(www + path, "wb") as f:
        f.write(b"\xff\xd8\xff\xe0" + os.urandom(size - 4))

def page(path, title, urls):
    os.makedirs(os.path.dirname(www + path), exist_ok=True)
    with open(www + path, "w") as f:
        f.write(f"<html><head><title>{title}</title></head><body>\n")
        f.writelines(f'<img src="{u}">\n' for u in urls)
        f.write("</body></html>\n")

def write_pages(data, pages):
    with open(f"{lists}/{data}-pages.txt", "w") as f:
        f.writelines(base + p + "\n" for p in pages)

def write_lists(data, urls, names):
    with open(f"{lists}/{data}-urls.txt", "w") as f:
        f.writelines(u + "\n" for u in urls)
    with open(f"{lists}/{data}-limit.txt", "w") as f:
        f.writelines(f"{u}\t{n}\n" for u, n in zip(urls, names))
    with open(f"{lists}/{data}-curl.cfg", "w") as f:
        f.writelines(f'url = "{u}"\noutput = "{n}"\n' for u, n in zip(urls, names))

def flat(data, count, size):
    paths = [f"/{data}/{i:05d}.jpg" for i in range(count)]
    for p in paths:
        picture(p, size)
    urls = [base + p for p in paths]
    page(f"/{data}.html", data, urls)
    write_pages(data, [f"/{data}.html"])
    write_lists(data, urls, [p.rsplit("/", 1)[1] for p in paths])

def numbered(data, pages, per_page, size):
    urls = []
    for n in range(1, pages + 1):
        paths = [f"/{data}/{len(urls) + i:05d}.jpg" for i in range(per_page)]
        for p in paths:
            picture(p, size)
        page(f"/{data}/page{n:04d}.html", data, [base + p for p in paths])
        urls += [base + p for p in paths]
    write_pages(data, [f"/{data}/page{n:04d}.html" for n in range(1, pages + 1)])
    write_lists(data, urls, [u.rsplit("/", 1)[1] for u in urls])

if sets & {"small", "small2"}:
    flat("small", 2000, 60 * KB)
if "large" in sets:
    flat("large", 200, 2048 * KB)
if "paged" in sets:
    numbered("paged", 200, 100, 8 * KB)
if "onepic" in sets:
    numbered("onepic", 1000, 1, 60 * KB)
if "samename" in sets:
    # nginx serves /same/<i>/a.jpg from this one file.
    picture("/same-a.jpg", 8 * KB)
    urls = [f"{base}/same/{i}/a.jpg" for i in range(10000)]
    page("/samename.html", "samename", urls)
    write_pages("samename", ["/samename.html"])
    write_lists("samename", urls, ["a.jpg"] + [f"a ({i}).jpg" for i in range(1, 10000)])
if "fail404" in sets:
    urls = [f"{base}/missing/{i:02d}.jpg" for i in range(60)]
    page("/fail404.html", "fail404", urls)
    write_pages("fail404", ["/fail404.html"])
    write_lists("fail404", urls, [u.rsplit("/", 1)[1] for u in urls])
if "huge" in sets:
    # nginx serves /huge/<n>.jpg from this one file.
    picture("/huge-a.jpg", KB)
    urls = [f"{base}/huge/{i:06d}.jpg" for i in range(100000)]
    page("/huge.html", "huge", urls)
    write_pages("huge", ["/huge.html"])
    write_lists("huge", urls, [u.rsplit("/", 1)[1] for u in urls])
EOF

USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat >"$TMP/nginx.conf" <<EOF
$USER_LINE
daemon off;
worker_processes 2;
pid $TMP/nginx.pid;
error_log $TMP/nginx-error.log crit;
events { worker_connections 1024; }
http {
  access_log off;
  log_not_found off;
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
    location /same/ { rewrite ^ /same-a.jpg break; }
    location /huge/ { rewrite ^ /huge-a.jpg break; }
  }
}
EOF
mkdir -p "$TMP/nginx-tmp" "$TMP/home"
nginx -c "$TMP/nginx.conf" -p "$TMP" &
NGINX_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "$BASE/" && break
  sleep 0.1
done

# What a set is: sets DATA (the site's files it uses), EXPECTED (files each run must leave),
# PAGE (Tarnwick's page arguments), PIN (the command prefix of every tool), TOOLS and ABSOLUTE
# (1: the seconds are the figure).
describe() {
  DATA=$1
  PIN=()
  ABSOLUTE=0
  TOOLS=(tarnwick limit limitp curl wget2 aria2c)
  case $1 in
    small) EXPECTED=2000 PAGE=("$BASE/small.html") ;;
    small2) DATA=small EXPECTED=2000 PAGE=("$BASE/small.html") PIN=(taskset -c "0,1") ;;
    large) EXPECTED=200 PAGE=("$BASE/large.html") ;;
    paged) EXPECTED=20000 PAGE=("$BASE/paged/page(*).html" --from 1 --to 200 --width 4) ;;
    onepic) EXPECTED=1000 PAGE=("$BASE/onepic/page(*).html" --from 1 --to 1000 --width 4) ;;
    samename)
      EXPECTED=10000 ABSOLUTE=1 PAGE=("$BASE/samename.html" --name-mode address)
      TOOLS=(tarnwick limit curl)
      ;;
    fail404) EXPECTED=0 ABSOLUTE=1 PAGE=("$BASE/fail404.html") ;;
    huge) EXPECTED=100000 PAGE=("$BASE/huge.html") TOOLS=(tarnwick limit limitp) ;;
  esac
  if [[ -n ${BEFORE:-} ]]; then
    TOOLS=(tarnwick before "${TOOLS[@]:1}")
  fi
  if [[ -n ${ONLY:-} ]]; then
    local kept=() tool
    for tool in "${TOOLS[@]}"; do
      if [[ " $ONLY " == *" $tool "* ]]; then kept+=("$tool"); fi
    done
    TOOLS=("${kept[@]}")
  fi
}

# run TOOL SET ROUND: one timed run into a fresh folder; appends "set round tool seconds KB
# cpu-seconds" to results.txt. Tarnwick runs with an empty home as its working folder (default settings).
run() {
  local tool=$1 set=$2 round=$3 out=$TMP/out-$1 list=$TMP/lists/$DATA cmd
  rm -rf "$out" && mkdir -p "$out"
  case $tool in
    tarnwick) cmd=(env -C "$TMP/home" HOME="$TMP/home" "$CLI" "${PAGE[@]}" "${RULE[@]}" --save "$out" -q) ;;
    before) cmd=(env -C "$TMP/home" HOME="$TMP/home" "$BEFORE" "${PAGE[@]}" "${RULE[@]}" --save "$out" -q) ;;
    limit) cmd=("$LIMIT" "$list-limit.txt" "$out" 6) ;;
    limitp) cmd=("$LIMITP" "$list-pages.txt" "$out" 6) ;;
    curl) cmd=(env -C "$out" curl -sf --parallel --parallel-max 6 -K "$list-curl.cfg") ;;
    wget2) cmd=(wget2 --no-config --max-threads=6 -q -i "$list-urls.txt" -P "$out") ;;
    aria2c) cmd=(aria2c -q -j 6 --file-allocation=none -d "$out" -i "$list-urls.txt") ;;
  esac
  sync
  local start end status=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$TMP/time.txt" "${PIN[@]}" "${cmd[@]}" >"$TMP/run.log" 2>&1 || status=$?
  end=$(date +%s.%N)
  local files
  files=$(find "$out" -type f | wc -l)
  if [ "$EXPECTED" -eq 0 ] && [ "$status" -eq 0 ]; then
    echo "$tool reported success on $set" >&2; cat "$TMP/run.log" >&2; exit 1
  fi
  if [ "$EXPECTED" -ne 0 ] && [ "$status" -ne 0 ]; then
    echo "$tool failed on $set (exit status $status):" >&2; tail -20 "$TMP/run.log" >&2; exit 1
  fi
  if [ "$files" -ne "$EXPECTED" ]; then
    echo "$tool left $files of $EXPECTED files on $set" >&2; exit 1
  fi
  local seconds rss cpu
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$TMP/time.txt")
  cpu=$(awk -F: '/(User|System) time \(seconds\)/ {sum += $2} END {printf "%.3f", sum}' \
    "$TMP/time.txt")
  echo "$set $round $tool $seconds $rss $cpu" >>"$TMP/results.txt"
  printf '   round %d %-8s %8.3f s %8.1f MB %8.3f s CPU\n' "$round" "$tool" "$seconds" \
    "$(kb_to_mb "$rss")" "$cpu"
}

kb_to_mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# ratio SET TOOL REFERENCE: the median of the per-round ratios of TOOL's time to REFERENCE's.
ratio() {
  awk -v s="$1" -v t="$2" -v ref="$3" '$1 == s && $3 == ref {limit[$2] = $4}
      $1 == s && $3 == t {time[$2] = $4}
      END {for (n in time) printf "%.4f\n", time[n] / limit[n]}' "$TMP/results.txt" |
    median | awk '{printf "%.2fx", $1}'
}
median() { sort -g | awk '{a[NR] = $1} END {print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

started=$(date +%s)
: >"$TMP/results.txt"
for set in "${SET_LIST[@]}"; do
  describe "$set"
  echo "== $set: $EXPECTED files, $ROUNDS rounds${PIN[*]:+, under ${PIN[*]}}"
  for round in $(seq "$ROUNDS"); do
    for k in $(seq 0 $((${#TOOLS[@]} - 1))); do
      run "${TOOLS[$(((round - 1 + k) % ${#TOOLS[@]}))]}" "$set" "$round"
    done
  done
done

echo
echo "== medians over $ROUNDS rounds (ratio: median of the per-round tool time / limit time;"
echo "   limitp: the limit with pages; CPU: user + system per picture)"
printf '%-9s %-9s %10s %13s %15s %16s %14s\n' set tool "time s" "peak RSS MB" "ratio to limit" \
  "ratio to limitp" "CPU us/picture"
for set in "${SET_LIST[@]}"; do
  describe "$set"
  for tool in "${TOOLS[@]}"; do
    t=$(awk -v s="$set" -v t="$tool" '$1 == s && $3 == t {print $4}' "$TMP/results.txt" | median)
    m=$(awk -v s="$set" -v t="$tool" '$1 == s && $3 == t {print $5}' "$TMP/results.txt" | median)
    r="-" rp="-" c="-"
    if [ "$ABSOLUTE" -eq 0 ]; then
      r=$(ratio "$set" "$tool" limit)
      if [[ " ${TOOLS[*]} " == *" limitp "* ]]; then rp=$(ratio "$set" "$tool" limitp); fi
    fi
    if [ "$EXPECTED" -gt 0 ]; then
      c=$(awk -v s="$set" -v t="$tool" '$1 == s && $3 == t {print $6}' "$TMP/results.txt" |
        median | awk -v n="$EXPECTED" '{printf "%.1f", $1 * 1e6 / n}')
    fi
    printf '%-9s %-9s %10.3f %13s %15s %16s %14s\n' "$set" "$tool" "$t" "$(kb_to_mb "$m")" "$r" \
      "$rp" "$c"
  done
done
echo "== $(($(date +%s) - started)) s for $ROUNDS rounds of: ${SET_LIST[*]}"
