#!/usr/bin/env bash
# Usage: run-kavrel.sh [BUILD_DIR]   (make run)
# Starts Kavrel from BUILD_DIR (build/release). Unless KAVREL_CLOUD_API_URL names a cloud account,
# Kavrel talks to the local cloud (kavrel-cloud-dev on 127.0.0.1): one that is already running is
# reused, else one is started on a free port and stopped when Kavrel exits.
# The LAN ordering server listens on 127.0.0.1 (KAVREL_QR_LISTEN_ADDRESS), so the table links it
# shows work on this PC only; KAVREL_QR_LISTEN_ADDRESS=0.0.0.0 takes orders from phones on the network.
set -euo pipefail
build=${1:-build/release}
export KAVREL_QR_LISTEN_ADDRESS=${KAVREL_QR_LISTEN_ADDRESS:-127.0.0.1}
app="$build/src/kavrel"
if [ -n "${KAVREL_CLOUD_API_URL:-}" ]; then
    exec "$app"
fi

state="${XDG_DATA_HOME:-$HOME/.local/share}/kavrel-cloud-dev"
running="$state/running" # "<pid> <root>" while a local cloud runs
if [ -s "$running" ]; then
    read -r pid root < "$running" || true
    if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
        echo "Kavrel uses the running local cloud at $root"
        export KAVREL_CLOUD_API_URL="$root"
        exec "$app"
    fi
    rm -f "$running" # left by a local cloud that did not stop cleanly
fi

mkdir -p "$state"
# KAVREL_ANNOUNCE_VERSION=9.9.9 makes the local cloud announce that version to update checks.
"$build/dev/kavrel-cloud-dev" --port 0 --data "$state/accounts.sqlite" --root-file "$running" \
    ${KAVREL_ANNOUNCE_VERSION:+--announce-version "$KAVREL_ANNOUNCE_VERSION"} &
cloud=$!
trap 'kill "$cloud" 2>/dev/null || true; wait "$cloud" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -s "$running" ] && break
    kill -0 "$cloud" 2>/dev/null || { echo "The local cloud did not start" >&2; exit 1; }
    sleep 0.1
done
read -r _ root < "$running"
export KAVREL_CLOUD_API_URL="$root"
"$app"
