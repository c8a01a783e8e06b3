#!/usr/bin/env bash
# The inside of scripts/test-session: D-Bus and X are already up.
set -uo pipefail

session_dir=$(mktemp -d /tmp/quillon-session.XXXXXX)
pids=()
cleanup() {
  if [[ -n ${PULSE_STARTED:-} ]]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$session_dir" >/dev/null 2>&1 || true
  rm -rf "$session_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$session_dir/home
export XDG_RUNTIME_DIR=$session_dir/run
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# Secret Service: a keyring unlocked with a throw-away password.
eval "$(printf 'quillon-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# PulseAudio with a virtual microphone: whatever is played into the null sink "vmic" is
# captured from its monitor, which is the default source.
if pulseaudio -D --exit-idle-time=-1 --disallow-exit --log-target=file:"$session_dir/pulse.log" \
  >/dev/null 2>&1; then
  PULSE_STARTED=1
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=vmic \
    sink_properties=device.description=VirtualMic >/dev/null
  pactl set-default-source vmic.monitor
  export QUILLON_TEST_VMIC_SINK=vmic QUILLON_TEST_VMIC_SOURCE=vmic.monitor
  export QUILLON_TEST_VMIC_NAME="Monitor of VirtualMic"
else
  echo "test-session: PulseAudio did not start; audio tests will be skipped" >&2
fi

export QUILLON_TEST_SESSION=1
"$@"
