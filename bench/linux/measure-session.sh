#!/bin/bash
# Measures the real program on a private X server with the kernel's accounting: CPU time and
# wakeups (context switches) per minute while idle and while tracking one application, and the
# resident memory afterwards. Needs Xvfb, openbox, xdotool, xmessage and dbus-daemon.
#
#   bench/linux/measure-session.sh [path/to/balcora]      (DURATION=seconds per phase, default 60)
set -euo pipefail

balcora=$(realpath "${1:-build-linux/balcora}")
duration=${DURATION:-60}
work=$(mktemp -d /tmp/balcora-measure-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# The window manager is up once it names itself on the root window.
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
sleep 1

cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork >/dev/null 2>&1 &
pids+=($!)
sleep 0.3

mkdir -m 700 "$work/runtime"
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" TZ=UTC \
    XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_DIRS=/usr/share DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus" "$balcora" &
program=$!
pids+=($program)
sleep 3

ticks=$(getconf CLK_TCK)
# utime + stime of the whole process, in clock ticks (fields 14 and 15 of /proc/PID/stat).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$program/stat"; }
# CPU time of every thread in nanoseconds (first field of each task's schedstat).
cpu_ns() { cat /proc/$program/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
# Context switches of every thread: each one is the thread waking up or being preempted.
switches() {
    cat /proc/$program/task/*/status | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s }'
}

measure() {
    local label=$1 t0 n0 s0 t1 n1 s1
    t0=$(cpu_ticks); n0=$(cpu_ns); s0=$(switches)
    sleep "$duration"
    t1=$(cpu_ticks); n1=$(cpu_ns); s1=$(switches)
    awk -v l="$label" -v d="$duration" -v dt=$((t1 - t0)) -v dn=$((n1 - n0)) -v ds=$((s1 - s0)) -v hz="$ticks" 'BEGIN {
        printf "%-10s CPU %.2f ms/min (stat: %.0f ms/min), wakeups %.1f/min\n",
            l, dn / 1e6 * 60 / d, dt * 1000 / hz * 60 / d, ds * 60 / d }'
}

measure idle
if [ -n "${PER_THREAD:-}" ]; then for t in /proc/$program/task/*; do echo "  $(cat $t/comm): $(awk '/ctxt/ { printf "%s ", $2 }' $t/status)"; done; fi
xmessage -name measured "tracked window" >/dev/null 2>&1 &
pids+=($!)
window=
for _ in $(seq 200); do window=$(xdotool search --classname measured 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.05; done
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xprop -root _NET_ACTIVE_WINDOW
sleep 2
measure tracking
echo "RSS       $(awk '/^VmRSS/ { print $2, $3 }' /proc/$program/status) after $((3 + 2 * duration + 3)) s"
kill -TERM "$program"
wait "$program" && echo "exit      0 after SIGTERM"
