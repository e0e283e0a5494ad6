#!/usr/bin/env bash
# The Debian package, tested as a user meets it: builds the package with CPack from a build
# folder that is already built (default build/ci, which "scripts/test.sh ci" builds), checks
# its control fields and files and has lintian check it (any error, warning or informational
# tag fails), installs it with apt-get as the README says, runs the installed programs as a normal
# user from a folder of their own (the rule sets, a download from a loopback site, a rule set
# added in the user's working folder, the shell completion), then removes the package and checks
# that nothing it put there is left. The user is made for the test and removed again; the
# machine is left as it was (dpkg's and the shadow tools' own logs and backups aside).
#
# Needs root (apt-get, dpkg, useradd) and a machine where the package "tarnwick" is not
# installed and its dependencies are (scripts/setup.sh installs them; the test downloads
# nothing). CI runs it as root on a clean Debian 12 machine after the test command.
# Usage: scripts/package_test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
build="$(cd "${1:-build/ci}" && pwd)"
user=tarnwick-pkgtest

say() { echo "package_test: $*"; }
fail() {
  echo "package_test: FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs the package with dpkg and adds a user"
[ -f "$build/CPackConfig.cmake" ] || fail "$build is no configured build folder"
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" ||
  fail "$build is not configured for packaging (CMAKE_INSTALL_PREFIX=/usr, as the ci and release presets are)"
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q ' installed$'; then
  fail "the package tarnwick is installed on this machine; remove it first"
fi
if getent passwd "$user" >/dev/null; then
  fail "a user $user exists already (left by an earlier run?); remove it first: userdel -r $user"
fi
app_id="$(sed -n 's/^TARNWICK_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$app_id" ] || app_id="$(grep -o 'TARNWICK_APP_ID "[^"]*"' CMakeLists.txt | cut -d'"' -f2)"

accounts=(/etc/passwd /etc/group /etc/shadow /etc/gshadow /etc/subuid /etc/subgid)
accounts_before="$(sha256sum "${accounts[@]}" 2>/dev/null || true)"

work="$(mktemp -d /tmp/tarnwick-package.XXXXXX)"
chmod 0755 "$work" # the test user's home is inside
server=""
installed=0
user_made=0
cleanup() {
  set +e
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  [ "$installed" -eq 0 ] || dpkg -r tarnwick >/dev/null 2>&1
  [ "$user_made" -eq 0 ] || userdel -r "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- The package --------------------------------------------------------------------------
started=$(date +%s%N)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
elapsed=$((($(date +%s%N) - started) / 1000000))
say "cpack -G DEB took $((elapsed / 1000)).$(printf %03d $((elapsed % 1000))) s"
deb="$(ls "$work"/package/tarnwick_*.deb)"
[ -f "$deb" ] || fail "no tarnwick_*.deb in $work/package"
say "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KB)"

field() { dpkg-deb --field "$deb" "$1"; }
depends="$(field Depends)"
for needed in fonts-wqy-microhei libqt6webenginecore6-bin libqt6webengine6-data \
  qt6-translations-l10n libqt6webenginewidgets6 libqt6widgets6 libcurl4 libsqlcipher0 libicu72 libc6; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(field Package)" = tarnwick ] || fail "Package: $(field Package)"
field Maintainer | grep -q '^Tarnwick ' || fail "Maintainer: $(field Maintainer)"
field Description | sed -n 2p | grep -q 'Tarnwick' || fail "no long description"
version="$(field Version)"
upstream_version="${version%-*}"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
expected=(
  usr/bin/tarnwick usr/bin/tarnwick-cli
  usr/share/tarnwick/config.nrk usr/share/tarnwick/usage.html
  usr/share/tarnwick/translations/tarnwick_en.qm
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/tarnwick.1.gz usr/share/man/man1/tarnwick-cli.1.gz
  usr/share/bash-completion/completions/tarnwick-cli
  usr/share/doc/tarnwick/copyright usr/share/doc/tarnwick/changelog.Debian.gz
  usr/share/lintian/overrides/tarnwick
  usr/share/locale/en/LC_MESSAGES/tarnwick-cli.mo
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  [ -f "$work/root/$path" ] || fail "the package lacks /$path"
done
unexpected="$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort |
  grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)"
[ -z "$unexpected" ] || fail "the package holds files nobody asked for: $unexpected"
for program in tarnwick tarnwick-cli; do
  file -b "$work/root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
done
for size in 16 256; do
  file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x$size icon is no $size x $size PNG"
done
cmp -s "$work/root/usr/share/tarnwick/usage.html" packaging/usage.html || fail "usage.html differs"
# The desktop entry and the metadata without an error, a warning, a hint or a pedantic remark.
problems="$(desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" 2>&1 || true)"
[ -z "$problems" ] || fail "desktop-file-validate: $problems"
metainfo="$work/root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --pedantic --no-net "$metainfo" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "appstreamcli validate --pedantic"; }
! grep -Eq '^[EWIP]: |successful: ' "$work/as.log" ||
  { cat "$work/as.log" >&2; fail "appstreamcli validate --pedantic has remarks"; }
# The newest entries of the package's change log and of the metadata's releases are this
# version.
changelog="$(gzip -dc "$work/root/usr/share/doc/tarnwick/changelog.Debian.gz" |
  dpkg-parsechangelog -l - -S Version)"
[ "$changelog" = "$version" ] || fail "changelog.Debian.gz's newest entry is $changelog, the package $version"
release="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)"
[ "$release" = "$upstream_version" ] ||
  fail "the metadata's newest release is ${release:-missing}, the programs' version $upstream_version"
for page in tarnwick tarnwick-cli; do
  problems="$(gzip -dc "$work/root/usr/share/man/man1/$page.1.gz" |
    LC_ALL=C.UTF-8 groff -k -Tutf8 -man -ww -z 2>&1 || echo "groff failed")"
  [ -z "$problems" ] || fail "the manual page $page(1): $problems"
done
say "control fields, files, stripped programs, icons, desktop entry, metadata and manual pages are right"

# lintian, as Debian checks a package, with the pedantic and experimental checks. An error, a
# warning or an informational tag (the hardening, stripped sections and overrides that no longer
# apply are among those) fails; pedantic and experimental ones are shown, and so are the
# overrides the package ships (each with its reason).
# (Judged from the tags shown: with --show-overrides, --fail-on counts overridden tags too.)
lintian -E --pedantic -I --show-overrides --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian did not run"; }
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" |
  sed 's/^/package_test: lintian: /' || true
if grep -Eq '^[EWI]: ' "$work/lintian.log"; then
  fail "lintian: $(grep -Ec '^E: ' "$work/lintian.log") errors, $(grep -Ec '^W: ' "$work/lintian.log") warnings, $(grep -Ec '^I: ' "$work/lintian.log") informational tags (above)"
fi
say "lintian -E --pedantic -I: no error, warning or informational tag"

# --- Installed ----------------------------------------------------------------------------
# As the README installs it, without its recommendations. Its dependencies are installed
# already: apt-get is to install the package and nothing else (apt-get's --no-download cannot
# install a file).
others="$(apt-get install -s --no-install-recommends "$deb" 2>&1 | sed -n 's/^Inst \([^ ]*\).*/\1/p' |
  grep -vx tarnwick || true)"
[ -z "$others" ] || fail "installing the package would install $(echo $others) too: run scripts/setup.sh first"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install $deb"; }
installed=1
dpkg -L tarnwick >"$work/files.txt"
say "installed with apt-get: $(wc -l <"$work/files.txt") paths"

useradd --create-home --home-dir "$work/home" --shell /bin/bash --user-group \
  --comment "Tarnwick package test" "$user"
user_made=1
home="$work/home"

# Runs a command as the test user, in folder, with a plain environment of its own.
as_user_in() {
  local folder="$1"
  shift
  (cd "$folder" && runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 "$@")
}
runuser -u "$user" -- mkdir "$home/elsewhere" "$home/portable"
elsewhere="$home/elsewhere"

[ "$(as_user_in "$elsewhere" sh -c 'command -v tarnwick-cli')" = /usr/bin/tarnwick-cli ] ||
  fail "tarnwick-cli is not /usr/bin/tarnwick-cli on the user's PATH"
for program in tarnwick tarnwick-cli; do
  printed="$(as_user_in "$elsewhere" "$program" --version)" || fail "$program --version failed"
  [ "$printed" = "$program $upstream_version" ] || fail "$program --version printed: $printed"
done

# The shipped rule sets, from a folder without the program's files; nothing is written.
as_user_in "$elsewhere" tarnwick-cli --list-types >"$work/types.txt" || fail "tarnwick-cli --list-types"
grep -q $'\t普通图片（src）$' "$work/types.txt" || fail "--list-types: $(cat "$work/types.txt")"
[ ! -e "$home/.config/tarnwick" ] || fail "--list-types made ~/.config/tarnwick"
say "--list-types as $user from $elsewhere: $(wc -l <"$work/types.txt") rule sets"

# One job against a loopback site (the system picks the port; the server prints it).
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$top/examples/site" \
  >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 200); do
  port="$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$work/server.log" | head -n 1)"
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "the loopback site did not start"; }
site="http://127.0.0.1:$port"
as_user_in "$elsewhere" tarnwick-cli "$site/album(*).html" --from 1 --to 2 --width 2 \
  --save "$home/pictures" --fix-format --fix-order -q >"$work/job.log" 2>&1 ||
  { cat "$work/job.log" >&2; fail "the job"; }
for picture in 1.png 2.png 3.png 4.png; do
  [ "$(stat -c %U "$home/pictures/示例相册 & 测试/$picture" 2>/dev/null)" = "$user" ] ||
    fail "the job did not save 示例相册 & 测试/$picture: $(cat "$work/job.log")"
done
say "a job from $site saved 4 pictures into ~/pictures"

# English where the user's locale asks for it (the system need not have that locale), from the
# installed catalogue; Chinese otherwise.
english="$(cd "$elsewhere" && runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin \
  LANG=en_US.UTF-8 tarnwick-cli "$site/album01.html" --frm 1 2>&1 || true)"
[ "$english" = "tarnwick-cli: unknown option --frm; did you mean --from?" ] ||
  fail "LANG=en_US.UTF-8: $english"
grep -q '下载结束，保存图片4张' "$work/job.log" || fail "the job's end line: $(cat "$work/job.log")"
say "messages in English for LANG=en_US.UTF-8, in Chinese for C.UTF-8"

# A rule set added in the user's working folder: ~/.config/tarnwick is made with a copy of the
# shipped rule database, which stays as the package installed it.
as_user_in "$elsewhere" tarnwick-cli --save-type '打包测试' --kstart 'src="' --kend '"' \
  --include img/ >"$work/saved.txt" 2>"$work/saved.err" || { cat "$work/saved.err" >&2; fail "--save-type"; }
grep -qE $'^[0-9]+\t打包测试$' "$work/saved.txt" || fail "--save-type printed: $(cat "$work/saved.txt")"
own="$home/.config/tarnwick/config.nrk"
[ "$(stat -c '%U %a' "$own")" = "$user 600" ] || fail "$own: $(stat -c '%U %a' "$own")"
[ "$(stat -c %a "$home/.config/tarnwick")" = 700 ] || fail "~/.config/tarnwick is not mode 700"
dpkg --verify tarnwick >"$work/verify.txt" || true
[ ! -s "$work/verify.txt" ] || fail "installed files changed: $(cat "$work/verify.txt")"
grep -q $'\t打包测试$' <<<"$(as_user_in "$elsewhere" tarnwick-cli --list-types)" ||
  fail "the added rule set is not listed"
as_user_in "$elsewhere" tarnwick-cli "$site/album01.html" --type '打包测试' --print -q \
  >"$work/print.txt" 2>/dev/null || fail "the job with the added rule set"
[ "$(grep -c "^$site/img/" "$work/print.txt")" -eq 2 ] || fail "--type 打包测试 --print: $(cat "$work/print.txt")"
# A folder of the user's that holds soft.dat is the working folder; without a config.nrk of its
# own it reads the shipped one, which cannot be changed: said with its path, nothing changes.
runuser -u "$user" -- touch "$home/portable/soft.dat"
if as_user_in "$home/portable" tarnwick-cli --save-type 'x' >/dev/null 2>"$work/readonly.err"; then
  fail "--save-type changed the shipped rule database"
fi
grep -q '规则数据库是只读的，不能保存修改：/usr/share/tarnwick/config.nrk' "$work/readonly.err" ||
  fail "read-only database: $(cat "$work/readonly.err")"
say "--save-type added a rule set in ~/.config/tarnwick; the shipped database is read-only and unchanged"

# The shell completion and the manual page know every option; the completion knows the user's
# rule sets.
bash scripts/check_cli_docs.sh /usr/bin/tarnwick-cli /usr/share/bash-completion/completions/tarnwick-cli \
  /usr/share/man/man1/tarnwick-cli.1.gz >/dev/null
completed="$(as_user_in "$elsewhere" bash -c 'source /usr/share/bash-completion/completions/tarnwick-cli
  COMP_WORDS=(tarnwick-cli --type 打包); COMP_CWORD=2; _tarnwick_cli; printf "%s\n" "${COMPREPLY[@]}"
  COMP_WORDS=(tarnwick-cli --save-t); COMP_CWORD=1; _tarnwick_cli; printf "%s\n" "${COMPREPLY[@]}"')"
[ "$completed" = $'打包测试\n--save-type' ] || fail "bash completion gave: $completed"
say "bash completion and the manual page cover every option"

kill "$server"
wait "$server" 2>/dev/null || true
server=""

# --- Removed ------------------------------------------------------------------------------
dpkg -r tarnwick >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
installed=0
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -qv 'not-installed'; then
  fail "dpkg still knows tarnwick: $(dpkg-query -W -f='${Status}' tarnwick)"
fi
left=""
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && ! [ -L "$path" ]; then
    # A folder another package owns, or one that holds others' files, stays.
    dpkg -S "$path" >/dev/null 2>&1 && continue
    [ -n "$(ls -A "$path")" ] && continue
  fi
  left+="$path "
done <"$work/files.txt"
[ -z "$left" ] || fail "dpkg -r left: $left"
say "dpkg -r removed every file the package had put there"

userdel -r "$user" 2>/dev/null
user_made=0
[ "$(sha256sum "${accounts[@]}" 2>/dev/null || true)" = "$accounts_before" ] ||
  fail "the user accounts are not as they were"
say "passed"
