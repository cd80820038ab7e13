#!/usr/bin/env bash
# Installs into a temporary prefix, validates the desktop files, starts the installed program
# with a fresh HOME and checks that its files land in the user's configuration folder.
set -euo pipefail
build="$1"
source="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"

fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/korvane bin/korvane-cli bin/korvane-watch share/korvane/maps.dat share/korvane/menu.xml \
  share/korvane/servermessages.dat share/applications/org.example.korvane.desktop \
  share/metainfo/org.example.korvane.metainfo.xml \
  share/icons/hicolor/scalable/apps/org.example.korvane.svg; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
desktop-file-validate "$prefix/share/applications/org.example.korvane.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.korvane.metainfo.xml"

# An installed program keeps its files in ~/.config/korvane, filled on first start.
mkdir -p "$tmp/home" "$tmp/elsewhere"
config="$tmp/home/.config/korvane"
(cd "$tmp/elsewhere" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u KORVANE_STORE \
  HOME="$tmp/home" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/korvane" >"$tmp/out" 2>&1) &
pid=$!
for _ in $(seq 100); do
  [ -e "$config/servermessages.dat" ] && break
  sleep 0.1
done
sleep 0.5
kill -0 "$pid" 2>/dev/null || { cat "$tmp/out"; fail "the program did not keep running"; }
# The session ends: the window closes as the user would close it and stores its preferences.
kill -TERM "$pid"
wait "$pid" || { cat "$tmp/out"; fail "the program did not end cleanly"; }
pid=
for file in maps.dat menu.xml servermessages.dat settings.ini; do
  [ -f "$config/$file" ] || fail "$file is not in $config"
done
cmp -s "$config/maps.dat" "$prefix/share/korvane/maps.dat" || fail "maps.dat differs"
grep -q '^delay=60' "$config/settings.ini" || fail "settings.ini lacks the delay"
[ "$(stat -c %a "$config/settings.ini")" = 600 ] || fail "settings.ini is not the owner's alone"
[ "$(stat -c %a "$config")" = 700 ] || fail "the configuration folder is open to others"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "files were left in the working folder"
# The player store: the user's data folder, the owner's alone.
store="$tmp/home/.local/share/korvane"
[ -f "$store/korvane.db" ] || fail "korvane.db is not in $store"
[ "$(stat -c %a "$store/korvane.db")" = 600 ] || fail "korvane.db is not the owner's alone"
[ "$(stat -c %a "$store")" = 700 ] || fail "the store's folder is open to others"

# The watcher runs from the install and its unit files, pointed at it, pass systemd's check.
"$prefix/bin/korvane-watch" --help | grep -q '^Usage: korvane-watch' || fail "korvane-watch --help"
for unit in korvane-watch.service korvane-watch-user.service; do
  sed "s#/usr/local/bin/korvane-watch#$prefix/bin/korvane-watch#" "$source/contrib/$unit" \
    >"$tmp/$unit"
  systemd-analyze verify "$tmp/$unit" || fail "systemd-analyze verify $unit"
done
echo "PASS: installed files and per-user files where they belong"
