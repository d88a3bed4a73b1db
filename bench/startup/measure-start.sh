#!/usr/bin/env bash
# Usage: bench/startup/measure-start.sh BUILD_DIR DATA_DIR
# Starts the application of BUILD_DIR (build/release) on the data folder that the history
# benchmarks seed with KAVREL_BENCH_DATA=DATA_DIR, on a virtual display of its own, and prints
# when each start-up log line came (seconds after the start), then the resident memory after
# 10 seconds without input. The cloud account points at a closed local port, so nothing waits on
# the network. Figures only; startup_bench measures the start against the local cloud with a
# signed-in session (`make bench`), and its "Home screen answered input" line shows here too.
set -euo pipefail
build=${1:?build folder}
data=${2:?data folder}
app="$build/src/kavrel"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
log=$(mktemp)
start=$(date +%s.%N)
DISPLAY=$display LOCALAPPDATA="$data/local" XDG_CONFIG_HOME="$data/config" \
    KAVREL_CLOUD_API_URL=http://127.0.0.1:9 KAVREL_QR_LISTEN_ADDRESS=127.0.0.1 \
    KAVREL_HOME_INPUT_PROBE=1 "$app" 2> >(while IFS= read -r line; do
        printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$log") &
pid=$!
sleep 10
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
sleep 0.5
echo "== start-up log (seconds after start)"
awk -v s="$start" '{ t = $1 - s; $1 = ""; printf "%6.2f %s\n", t, $0 }' "$log" | head -40
awk -v kb="$rss" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { printf "== RSS after 10 s: %.1f MB (load average %s)\n", kb / 1024, load }'
rm -f "$log"
