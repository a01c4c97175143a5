#!/usr/bin/env bash
# Call audio measured from outside: the engine against baresip (the far end), and baresip in the
# engine's place as the reference, in one run, on one private sound server recorded
# sample-aligned. One 4-channel null sink "rec" holds the near end's microphone (1) and speaker
# (2) and the far end's microphone (3) and speaker (4); each end's speaker is a remap sink onto
# its channel, each microphone a remap source of its channel of rec.monitor, fed by the stimulus
# through the remap sink "feed" (channels 1 and 3). bench/audio_rig_analyze finds each noise
# burst of a microphone in the other end's speaker by cross-correlation: delay per burst both
# ways, its drift within the call, dropped or inserted audio (the spread of the delays), and the
# SNR of what arrived.
#
# Usage: bench/audio_rig.sh <build folder> [calls per case] [cases] [folder to keep the results in]
#   cases: any of quiet, busy, loss3, loss10, jitter (default: all), each run for each near end
#   in turn: "engine" (the program's SIP layer, which sets the engine up as the program does, in
#   a process of its own, on a headset: no echo canceller), "engine-ec" (the same on a
#   loudspeaker: its calls run through the echo canceller, as the program's do on a desktop's
#   speakers) and "baresip". "busy" runs a busy loop on every core beside the calls; the loss
#   and jitter cases drop 3 % or 10 % of the far end's RTP, or hold each packet 0-80 ms, and
#   are scored on what the near end receives.
# Environment: RIG_BASELINE names another build's engine party program (its
#   tests/brivane_sip_party, copied aside), run as a third near end "baseline" in every case, so
#   that two versions of the engine and baresip are measured in the same run; RIG_BUSY_LOOPS sets
#   how many busy loops the busy case runs (default: one per core); RIG_SPEAKER=loudspeaker makes
#   the far end's and "engine"'s speaker a loudspeaker too; RIG_ENDS names the near ends to run
#   (default: "engine engine-ec baresip"); RIG_BURSTS sets how many bursts
#   (one a second) each call plays (default 20); RIG_USER names an ordinary user (e.g. nobody) the
#   calls, the sound server and the busy loops then run as, as on a desktop: the rig first starts,
#   as root, a private system bus with the desktop's real-time service on it (Debian's rtkit, with
#   its default limits) and a stand-in for the desktop session's authority, which lets the user's
#   processes ask it (bench/polkit_stand_in); RIG_RTKIT=no leaves the service out (a desktop
#   without it).
# Prints one line per call and direction, then a summary per case and end.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
calls=${2:-3}
cases=${3:-"quiet busy loss3 loss10 jitter"}
keep=${4:-}
command -v baresip >/dev/null || { echo "baresip is not installed (apt-get install baresip-core)"; exit 2; }
for tool in bench/audio_rig bench/audio_rig_analyze bench/librtp_impair.so; do
    [ -e "$build/$tool" ] || { echo "$build/$tool is missing: build with -DBRIVANE_BUILD_BENCH=ON"; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${RIG_USER:-}" ] && [ "$(id -u)" = 0 ]; then
    uid=$(id -u "$RIG_USER") gid=$(id -g "$RIG_USER")
    desk=$(mktemp -d)
    chmod 755 "$desk"
    desk_pids=()
    desk_cleanup() {
        for p in "${desk_pids[@]}"; do kill "$p" 2>/dev/null || true; done
        wait 2>/dev/null || true
        rm -rf "$desk"
    }
    trap desk_cleanup EXIT
    cat >"$desk/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$desk/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$desk/bus.conf" --nofork 2>"$desk/bus.log" &
    desk_pids+=($!)
    for _ in $(seq 100); do [ -S "$desk/system_bus_socket" ] && break; sleep 0.1; done
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$desk/system_bus_socket
    if [ "${RIG_RTKIT:-yes}" != no ]; then
        [ -x /usr/libexec/rtkit-daemon ] || { echo "rtkit is not installed (apt-get install rtkit)"; exit 2; }
        [ -x "$build/bench/polkit_stand_in" ] || { echo "$build/bench/polkit_stand_in is missing"; exit 2; }
        "$build/bench/polkit_stand_in" org.freedesktop.RealtimeKit1. 2>"$desk/polkit.log" &
        desk_pids+=($!)
        # rtkit limits its own file sizes to nothing: its log goes through a pipe.
        /usr/libexec/rtkit-daemon --stderr > >(cat >"$desk/rtkit.log") 2>&1 &
        desk_pids+=($!)
        for _ in $(seq 100); do grep -q Running "$desk/rtkit.log" 2>/dev/null && break; sleep 0.1; done
    fi
    echo "as $RIG_USER (uid $uid), rtkit: ${RIG_RTKIT:-yes}"
    status=0
    setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$0" "$@" || status=$?
    [ -e "$desk/rtkit.log" ] && grep -c "Successfully made thread" "$desk/rtkit.log" |
        sed 's/^/rtkit: threads made real time: /'
    exit $status
fi
work=$(mktemp -d)
chmod 700 "$work"
# The registrar's configuration templates are the tests' own, copied beside the rig's files.
mkdir "$work/data" "$work/sip"
cp "$here"/../tests/support/sip/* "$work/sip/"
export BRIVANE_TEST_DATA=$work/data
loops=()
server=
cleanup() {
    for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -n "$keep" ]; then
        mkdir -p "$keep" && cp -r "$work"/*-engine "$work"/*-engine-ec "$work"/*-baresip "$work"/*-baseline "$work"/results.txt "$keep"/ 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_RUNTIME_DIR=$work PULSE_SERVER=unix:$work/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" >"$work/pulse.log" 2>&1 &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
map4=front-left,front-right,rear-left,rear-right
pactl load-module module-null-sink sink_name=rec channels=4 channel_map=$map4 \
    sink_properties=device.description=RigRecorder >/dev/null
pactl load-module module-remap-sink sink_name=feed master=rec channels=2 \
    master_channel_map=front-left,rear-left channel_map=front-left,front-right remix=no \
    sink_properties=device.description=RigFeed >/dev/null
for end in a b; do
    if [ $end = a ]; then mic=front-left spk=front-right name=A; else mic=rear-left spk=rear-right name=B; fi
    # Each end's speaker is a headset unless RIG_SPEAKER=loudspeaker: the engine then runs its
    # calls without the echo canceller, as it does for a user who wears one.
    form=headset
    [ "${RIG_SPEAKER:-headset}" = loudspeaker ] && form=speaker
    pactl load-module module-remap-sink sink_name=${end}_spk master=rec channels=1 \
        master_channel_map=$spk channel_map=mono remix=no \
        "sink_properties='device.description=Rig${name}Speaker device.form_factor=$form'" >/dev/null
    pactl load-module module-remap-source source_name=${end}_mic master=rec.monitor channels=1 \
        master_channel_map=$mic channel_map=mono remix=no \
        source_properties=device.description=Rig${name}Mic >/dev/null
done
# The near end's loudspeaker, on the same channel as its headset.
pactl load-module module-remap-sink sink_name=a_loud master=rec channels=1 \
    master_channel_map=front-right channel_map=mono remix=no \
    "sink_properties='device.description=RigALoudspeaker device.form_factor=speaker'" >/dev/null
pactl set-default-sink rec

"$build/bench/audio_rig_analyze" stimulus "$work/stimulus.wav" "${RIG_BURSTS:-20}"
results=$work/results.txt
: >"$results"

busy_on() {
    for _ in $(seq "${RIG_BUSY_LOOPS:-$(nproc)}"); do (while :; do :; done) & loops+=($!); done
    echo "busy loops: ${loops[*]}"
}
busy_off() {
    for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
    loops=()
}

for case in $cases; do
    loss=0 jitter=0
    case $case in
        quiet) ;;
        busy) busy_on ;;
        loss3) loss=3 ;;
        loss10) loss=10 ;;
        jitter) jitter=80 ;;
        *) echo "unknown case $case"; exit 2 ;;
    esac
    nears=${RIG_ENDS:-"engine engine-ec baresip"}
    [ -n "${RIG_BASELINE:-}" ] && nears="baseline $nears"
    for near in $nears; do
        out=$work/$case-$near
        load=$(cut -d' ' -f1 /proc/loadavg)
        party=
        rig_near=$near
        [ "$near" = baseline ] && party=$RIG_BASELINE rig_near=engine
        BRIVANE_RIG_PARTY=$party RTP_IMPAIR_LIB=$build/bench/librtp_impair.so RTP_IMPAIR_LOSS=$loss \
            RTP_IMPAIR_JITTER_MS=$jitter RTP_IMPAIR_SEED=51 RTP_IMPAIR_ARRIVALS=$out/arrivals.txt \
            "$build/bench/audio_rig" "$rig_near" "$calls" "$work/stimulus.wav" "$out" 2>"$out.err" ||
            { echo "$case $near: the rig failed:"; tail -5 "$out.err"; }
        load=$load-$(cut -d' ' -f1 /proc/loadavg)
        for wav in "$out"/call*.wav; do
            [ -e "$wav" ] || continue
            n=$(basename "$wav" .wav)
            "$build/bench/audio_rig_analyze" measure "$wav" "$case $near $n load=$load" | tee -a "$results"
        done
        # How the near end's packets reached the far end: each one's lateness against the earliest
        # of its call (its arrival less its timestamp's time: a sender whose packets' clock falls
        # behind the time that passed is heard later and later), and how many came within 2 ms of
        # the one before (bunched; paced packets come 20 ms apart), how many came over 40 ms after
        # the one before (gaps), and how much later than in its first 10 s a call's packets came in
        # its last 10 s (the mean lateness; the worst call's: a sender whose timestamps fall behind
        # makes the far end's jitter buffer grow by as much).
        if [ -s "$out/arrivals.txt" ]; then
            sort -n "$out/arrivals.txt" | awk '
                { a = $1; t = $1 - $3 / 8
                  if (NR == 1 || t - last > 3000 || t - last < -3000) { segs++; first[segs] = a }
                  seg[NR] = segs; tr[NR] = t; ar[NR] = a; last = t; end[segs] = a
                  if (!(segs in lo) || t < lo[segs]) lo[segs] = t
                  if (NR > 1 && seg[NR - 1] == segs && a - prev < 2) bunched++
                  if (NR > 1 && seg[NR - 1] == segs && a - prev > 40) gaps++
                  prev = a }
                END { for (i = 1; i <= NR; i++) { s = seg[i]; l = tr[i] - lo[s]; printf "%.1f\n", l
                          if (ar[i] - first[s] < 10000) { hs[s] += l; hn[s]++ }
                          if (end[s] - ar[i] < 10000) { ts[s] += l; tn[s]++ } }
                      drift = 0
                      for (s = 1; s <= segs; s++) if (hn[s] && tn[s]) { d = ts[s] / tn[s] - hs[s] / hn[s]; if (d > drift) drift = d }
                      printf "%d %d %d %.1f\n", segs, bunched + 0, gaps + 0, drift > "/dev/stderr" }' 2>"$out/packets.sum" |
                sort -n >"$out/packets.late"
            awk -v who="$case $near packets:" -v sum="$(cat "$out/packets.sum")" '
                { v[NR] = $1 } END { if (NR == 0) exit; split(sum, s, " ")
                  printf "%s %d at the far end in %d calls, late by (median) %.1f (99th) %.1f (most) %.1f ms, bunched %d, gaps over 40 ms %d, later by the end of a call by %.1f ms\n", who, NR, s[1], v[int(NR / 2) + 1], v[int(NR * 0.99) + 1], v[NR], s[2], s[3], s[4] }' "$out/packets.late"
        fi
        # What the sound server was asked for by each end's streams, in the middle of the first call.
        [ -e "$out/call1.streams" ] && awk -v who="$case $near" '
            /^Sink Input #|^Source Output #/ {kind = $1 " " $2}
            /Buffer Latency:|Sink Latency:|Source Latency:/ {lat = lat " " $1 " " $2 " " $3 " " $4}
            /application.process.binary = / {bin = $3}
            /^$/ && kind != "" { if (bin != "") print who ":", bin, kind, lat; kind = ""; lat = ""; bin = "" }
            END { if (kind != "" && bin != "") print who ":", bin, kind, lat }' "$out/call1.streams"
        # The scheduling the engine's threads got in the first call (TS: the ordinary class; RR or
        # FF with a priority: real time).
        [ -e "$out/call1.threads" ] && awk -v who="$case $near threads:" '
            NR > 1 {c[$2 ($3 != "-" ? " prio " $3 : "") " nice " $4]++; if ($5 == "threaded-ml") m[$2 ($3 != "-" ? " prio " $3 : "")]++}
            END {for (k in c) t = t " " c[k] " at " k ";"; for (k in m) t = t " sound-server threads " m[k] " at " k ";"; print who t}' "$out/call1.threads"
        if [ "$near" != baresip ]; then
            # (An end whose rig failed has no log: the summary still comes.)
            # (A call's log ends without a newline: each is read as lines of its own.)
            for log in "$out"/call*.log; do if [ -e "$log" ]; then cat "$log"; echo; fi; done | awk -v who="$case $near log:" '
                /Not enough ref samples/ {ref++} /no echo to synchronize/ {sync++}
                /need to drop|asking to drop/ {drop++} /underflows|ran dry/ {under++}
                /We are late/ {late++}
                /waited up to [0-9]+ ms for the sound server/ {
                    lockn++; for (i = 1; i <= NF; i++) if ($i == "to" && $(i + 1) + 0 > lockmax) lockmax = $(i + 1) + 0 }
                /the media thread was away for [0-9]+ ms/ { for (i = 1; i <= NF; i++) if ($i == "for" && $(i + 2) == "ms") away += $(i + 1) }
                # A report whose buffer holds nothing more: every time it counts came in the first
                # 3 s of a call, as its audio began (later ones each add to the buffer).
                /ran dry [0-9]+ times/ {for (i = 1; i <= NF; i++) if ($i == "dry") { dry += $(i + 1); if ($0 ~ /now holds 0 ms more/) drystart += $(i + 1) } }
                # The server that played all the call had while the media thread kept time (the far
                # end not sending yet, or paused): no dropout, but its wait to fill again may
                # step the delay.
                /played all the call had [0-9]+ times/ {for (i = 1; i <= NF; i++) if ($i == "had") emptied += $(i + 1)}
                /of quiet audio written off/ {for (i = 1; i <= NF; i++) if ($(i + 1) == "ms" && $(i + 3) == "quiet") woff += $i}
                /silence filled in for the late microphone/ {
                    for (i = 1; i <= NF; i++) { if ($(i + 1) == "ms" && $(i + 3) == "silence") fill += $i; if ($(i + 1) == "ms" && $(i + 3) == "its") cut += $i } }
                /priority set to|priority increased|setpriority\(\) failed|priority left to normal/ && !(($0 ~ /MSTicker|ticker/) && seen[$0]++) {
                    line = $0; sub(/^.*(ms_|MS)[A-Za-z]*[Tt]icker/, "ticker", line); prio[line]++ }
                /realtime: (the|a) / { line = $0; sub(/^.*realtime: /, "", line); gsub(/ \([0-9]+\)/, "", line); prio[line]++ }
                END {printf "%s echo canceller \"Not enough ref samples\" %d, \"no echo to synchronize\" %d, audio trimmed by the library %d, the sound server ran dry (reports) %d (times) %d (of them as a call began) %d, played all the call had with the media thread in time %d, the media thread late (reports) %d and away %d ms, held up by the speaker connection (reports) %d (longest) %d ms, microphone filled in %d ms and left out %d ms, quiet audio written off for the time away %d ms\n", who, ref, sync, drop, under, dry, drystart, emptied + 0, late, away, lockn, lockmax, fill, cut, woff
                     for (l in prio) printf "%s %s (%d)\n", who, l, prio[l]}'
        fi
    done
    [ "$case" = busy ] && busy_off
done

echo "== summary: median of the per-call medians (ms), worst growth (median of the last bursts"
echo "   against that of the first), worst spread,"
echo "   mean SNR and worst burst's SNR (dB), bursts not found, bursts whose start arrived but not"
echo "   the burst as sent (damaged: cut, filled in or time-stretched), calls in which none was found"
awk '{
    key = $1 " " $2 " " $(NF - 0)
    split("", f)
    for (i = 1; i <= NF; i++) if (split($i, kv, "=") == 2) f[kv[1]] = kv[2]
    way = ""
    for (i = 1; i <= NF; i++) if ($i == "send" || $i == "receive") way = $i
    k = $1 " " $2 " " way
    if (!(k in n)) { order[++m] = k; n[k] = 0 }
    miss[k] += f["missing"]; dam[k] += f["damaged"]
    if (f["bursts"] == 0) { lost[k]++; next }
    n[k]++; med[k, n[k]] = f["median"]
    g = f["growth"]; if (g < 0) g = -g; if (g > grow[k]) grow[k] = g
    if (f["spread"] > spread[k]) spread[k] = f["spread"]
    snr[k] += f["snr"]; if (!(k in worst) || f["snr_worst"] < worst[k]) worst[k] = f["snr_worst"]
} END {
    printf "%-26s %5s %8s %8s %8s %8s %9s %8s %8s %6s\n", "case end direction", "calls", "delay", "growth", "spread", "SNR dB", "SNR worst", "missing", "damaged", "lost"
    for (j = 1; j <= m; j++) {
        k = order[j]; c = n[k]
        if (c == 0) { printf "%-26s %5d %8s %8s %8s %8s %9s %8d %8d %6d\n", k, 0, "-", "-", "-", "-", "-", miss[k], dam[k], lost[k]; continue }
        for (a = 1; a <= c; a++) v[a] = med[k, a]
        for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++) if (v[b] < v[a]) { t = v[a]; v[a] = v[b]; v[b] = t }
        printf "%-26s %5d %8.1f %8.1f %8.1f %8.1f %9.1f %8d %8d %6d\n", k, c, v[int((c + 1) / 2)], grow[k], spread[k], snr[k] / c, worst[k], miss[k], dam[k], lost[k]
    }
}' "$results"
