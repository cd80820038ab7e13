#!/bin/sh
# keyring-session.sh MODE PROGRAM [ARGS...]
#
# Runs PROGRAM against a throwaway Secret Service, never the user's own: a private session bus
# (no D-Bus activation, so nothing of the desktop starts and no unlock prompt can appear) and,
# by MODE, a gnome-keyring-daemon whose HOME and XDG folders are in a temporary folder.
#   unlocked    the login keyring, created and unlocked with a throwaway password
#   locked      the same, locked again before PROGRAM starts: it refuses writes
#   noprovider  a bus on which nobody owns org.freedesktop.secrets
#   nobus       DBUS_SESSION_BUS_ADDRESS names a socket that does not exist
# PROGRAM learns the daemon's pid from KORVANE_TEST_KEYRING_PID (stop it with SIGSTOP for a
# keyring that never answers) and the mode from KORVANE_TEST_KEYRING. The exit code is
# PROGRAM's. Works as root and as any other user.
set -eu

if [ "${1:-}" = "--inside" ]; then
  shift
  mode=$1
  shift
  daemon=""
  if [ "$mode" = unlocked ] || [ "$mode" = locked ]; then
    # In the foreground (as a child of ours), so it is stopped and reaped when PROGRAM ends.
    printf '%s' throwaway-keyring-password |
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; do
      tries=$((tries + 1))
      [ $tries -lt 200 ] || { echo "keyring-session: the keyring did not start" >&2; exit 97; }
      sleep 0.05
    done
    KORVANE_TEST_KEYRING_PID=$daemon
    export KORVANE_TEST_KEYRING_PID
    if [ "$mode" = locked ]; then
      dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.Lock \
        array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
    fi
  fi
  set +e
  "$@"
  status=$?
  if [ -n "$daemon" ]; then
    kill -CONT "$daemon" 2>/dev/null
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
  fi
  exit $status
fi

mode=$1
shift
case "$mode" in
  unlocked | locked | noprovider | nobus) ;;
  *) echo "keyring-session: unknown mode $mode" >&2; exit 2 ;;
esac
for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null ||
    { echo "keyring-session: $tool is missing (scripts/deps.sh installs it)" >&2; exit 98; }
done

home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-keyring.XXXXXX")
cleanup() { rm -rf "$home"; }
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
mkdir -p "$home/home" "$home/run" "$home/config" "$home/data" "$home/cache"
chmod 700 "$home/run"
HOME=$home/home
XDG_RUNTIME_DIR=$home/run
XDG_CONFIG_HOME=$home/config
XDG_DATA_HOME=$home/data
XDG_CACHE_HOME=$home/cache
KORVANE_TEST_KEYRING=$mode
export HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME KORVANE_TEST_KEYRING
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

if [ "$mode" = nobus ]; then
  DBUS_SESSION_BUS_ADDRESS=unix:path=$home/run/no-bus-here
  export DBUS_SESSION_BUS_ADDRESS
  "$@"
  exit $?
fi

# The standard session bus without its service folders: no activation.
cat >"$home/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
# dbus-daemon may warn that it cannot raise its file limit; that is harmless.
set +e
dbus-run-session --config-file="$home/session.conf" -- sh "$0" --inside "$mode" "$@"
exit $?
