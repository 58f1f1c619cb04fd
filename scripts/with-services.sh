#!/usr/bin/env bash
# Runs a command with what the tests need around it: a virtual X display, a private D-Bus session
# and an unlocked gnome-keyring (the Secret Service). PostgreSQL is started by the tests that use it.
set -euo pipefail
if [ -z "${QUILLNEST_IN_SERVICES:-}" ]; then
  export QUILLNEST_IN_SERVICES=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/quillnest-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"
# A throw-away keyring with a known password, unlocked for this session only.
keyring_data=$(mktemp -d /tmp/quillnest-keyring.XXXXXX)
eval "$(printf 'quillnest-test' | XDG_DATA_HOME=$keyring_data gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
"$@"
