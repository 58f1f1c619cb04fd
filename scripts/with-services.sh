#!/usr/bin/env bash
# Runs a command with what the tests need around it: a virtual X display, a private D-Bus session
# and an unlocked gnome-keyring (the Secret Service). PostgreSQL is started by the tests that use it.
set -euo pipefail
if [ -z "${QUILLNEST_IN_SERVICES:-}" ]; then
  export QUILLNEST_IN_SERVICES=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
cleanup=()
trap 'rm -rf "${cleanup[@]}"' EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/quillnest-runtime.XXXXXX)
  cleanup+=("$XDG_RUNTIME_DIR")
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
# A throw-away keyring with a known password, unlocked for this session only; its login collection is
# the default one. (The keychain tests start a keyring of their own per test process, so that they
# never share the one session item.)
keyring_data=$(mktemp -d /tmp/quillnest-keyring.XXXXXX)
cleanup+=("$keyring_data")
eval "$(printf 'quillnest-test' | XDG_DATA_HOME=$keyring_data gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
"$@"
