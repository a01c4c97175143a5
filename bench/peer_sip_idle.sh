#!/usr/bin/env bash
# Measures a lean SIP peer from Debian's packages (baresip) beside the engine, in the same run:
# runs bench_sip_idle (its own registrar, Alice registered and idle) and, while it rests,
# registers baresip as Bob at the same registrar over TLS and counts, for both processes over the
# same window, the processor time and the wake-ups (voluntary context switches of every thread),
# then their resident memory, whole and by mapping (smaps_by_mapping.py).
# Usage: bench/peer_sip_idle.sh <build folder> [seconds]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-20}
command -v baresip >/dev/null || { echo "baresip is not installed (apt-get install baresip-core)"; exit 2; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

touch "$work/started"
"$build/bench/bench_sip_idle" --benchmark_filter=BM_IdleRegisteredEngine >"$work/bench.out" 2>&1 &
bench=$!
# The registrar the bench started: its folder holds the configuration and the test CA.
cfg=
for _ in $(seq 300); do
    cfg=$(find /tmp -maxdepth 2 -path '/tmp/bench_sip_idle-*/kamailio.cfg' -newer "$work/started" \
        2>/dev/null | head -1)
    [ -n "$cfg" ] && break
    sleep 0.2
done
[ -n "$cfg" ] || { echo "the bench's registrar did not start"; exit 1; }
folder=$(dirname "$cfg")
port=$(sed -n 's/^listen=tls:127.0.0.1:\([0-9]*\)$/\1/p' "$cfg")
ca="$folder/ca.crt"
mkdir -p "$work/baresip"
cat >"$work/baresip/config" <<CONF
sip_listen 127.0.0.1:$((port + 7))
sip_cafile $ca
module_path /usr/lib/baresip/modules
module g711.so
module account.so
audio_player aufile,/dev/null
audio_source aufile,/dev/null
CONF
echo "<sip:bob@localhost;transport=tls>;auth_pass=pw-test;regint=3600;outbound=\"sip:127.0.0.1:$port;transport=tls\"" \
    >"$work/baresip/accounts"
peer_started=$(date +%s%3N)
baresip -f "$work/baresip" >"$work/baresip.out" 2>&1 &
peer=$!
sleep 8 # both registered and at rest

# baresip from exec to the registrar's 200 to its REGISTER, from the registrar's own record (as
# bench_journey's registered_ms for the program): the first such answer to Bob sent after the start.
peer_registered=$(cat "$folder"/dump/* 2>/dev/null | awk -v since="$peer_started" '
    /^====================/ { if (snd && ok && reg && bob && at >= since) { print at - since; exit }
                             snd = ok = reg = bob = 0; at = 0; next }
    /^To: <sip:bob@/ { bob = 1 }
    /^tag: snd/ { snd = 1 }
    /^time: / { split($2, t, "."); at = t[1] * 1000 + int(substr(t[2], 1, 3)) }
    /^SIP\/2\.0 200 / { ok = 1 }
    /^CSeq: *[0-9]+ REGISTER/ { reg = 1 }
    END { if (snd && ok && reg && bob && at >= since) print at - since }' | head -1)
echo "baresip from exec to registered (the registrar's 200): ${peer_registered:-?} ms"

switches() { # all threads' voluntary context switches
    cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt/ {s += $2} END {print s}'
}
ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }
hz=$(getconf CLK_TCK)
e0=$(ticks $bench) p0=$(ticks $peer) ew0=$(switches $bench) pw0=$(switches $peer)
sleep "$seconds"
e1=$(ticks $bench) p1=$(ticks $peer) ew1=$(switches $bench) pw1=$(switches $peer)
grep -q "200 OK" "$work/baresip.out" || grep -qi "registered" "$work/baresip.out" ||
    { echo "warning: baresip did not report its registration:"; tail -5 "$work/baresip.out"; }
rss() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' /proc/"$1"/status; }
er=$(rss $bench) pr=$(rss $peer)
printf '%-10s %8s %10s %9s\n' process "cpu %" "wakeups/s" "RSS MiB"
awk -v t=$((e1 - e0)) -v w=$((ew1 - ew0)) -v s="$seconds" -v hz="$hz" -v r="$er" \
    'BEGIN {printf "%-10s %8.3f %10.2f %9s\n", "engine", 100 * t / hz / s, w / s, r}'
awk -v t=$((p1 - p0)) -v w=$((pw1 - pw0)) -v s="$seconds" -v hz="$hz" -v r="$pr" \
    'BEGIN {printf "%-10s %8.3f %10.2f %9s\n", "baresip", 100 * t / hz / s, w / s, r}'
awk -v e="$er" -v p="$pr" 'BEGIN {printf "engine / baresip resident memory: %.1fx\n", e / p}'
here=$(cd "$(dirname "$0")" && pwd)
echo "-- engine (Qt Core and the registered engine), resident memory by mapping"
python3 "$here/smaps_by_mapping.py" $bench
echo "-- baresip, resident memory by mapping"
python3 "$here/smaps_by_mapping.py" $peer
wait $bench || { echo "the bench failed:"; tail -5 "$work/bench.out"; }
grep BM_ "$work/bench.out" || true
