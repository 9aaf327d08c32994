#!/bin/bash
# Measures the real program on a private desktop: Xvfb with openbox, a session bus of its own,
# xfce4-panel as the tray host and a screensaver on the bus. Beside it, in the same minutes, run
# the floor (floor_sampler: C/xcb, the front window once a second), a 1 Hz python-xlib poller, a
# Qt application whose one-second timer does nothing (qt_loop_floor: what the event loop alone
# costs), and 1,000 extra sleeping processes. For an empty store and one of 110,000 day records, with
# the first-run setup pending and done, it measures tracking one application and idle (the
# screensaver active): CPU per minute and wakeups (context switches) per minute of each process,
# each as a ratio to the floor's; and per start the time until the tray item is registered, the
# CPU of the start and the resident memory.
#
#   bench/linux/measure-session.sh [BUILD_DIR]     (default build)
#   DURATION=seconds per phase (default 60), PROCESSES=extra sleeping processes (default 1000),
#   STARTS=starts per profile for the start-up figures, the median shown (default 3)
#
# Needs Xvfb, openbox, xfce4-panel (with xfconfd), xmessage, xdotool, dbus-daemon, dbus-send,
# python3-xlib, python3-dbus and python3-gi; the build needs BALCORA_BENCHMARKS.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
balcora=$build/balcora
floor=$build/bench/floor_sampler
seed=$build/bench/seed_profile
qtloop=$build/bench/qt_loop_floor
duration=${DURATION:-60}
processes=${PROCESSES:-1000}
starts_per_profile=${STARTS:-3}
python=/usr/bin/python3
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
for program in "$balcora" "$floor" "$seed" "$qtloop" "$xfconfd"; do
    [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done

work=$(mktemp -d /tmp/balcora-measure-XXXXXX)
pids=()
sleepers=()
cleanup() {
    for pid in "${sleepers[@]}" "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

for bus in session system; do
    cat > "$work/$bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>$bus</type><listen>unix:path=$work/$bus-bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
    dbus-daemon --config-file="$work/$bus.conf" --nofork >/dev/null 2>&1 &
    pids+=($!)
done
for _ in $(seq 100); do [ -S "$work/session-bus" ] && [ -S "$work/system-bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
system_bus="unix:path=$work/system-bus"

owned() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; }
wait_for() { for _ in $(seq 300); do "$@" && return 0; sleep 0.05; done; echo "timed out: $*" >&2; return 1; }

# The tray host: one panel along the top with a systray plugin.
mkdir -p "$work/host/config/xfce4/xfconf/xfce-perchannel-xml"
cat > "$work/host/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
host_env=(HOME="$work/host" XDG_CONFIG_HOME="$work/host/config" XDG_DATA_HOME="$work/host/data"
    XDG_CACHE_HOME="$work/host/cache")
env "${host_env[@]}" "$xfconfd" >/dev/null 2>&1 &
pids+=($!)
wait_for owned org.xfce.Xfconf
env "${host_env[@]}" xfce4-panel >/dev/null 2>&1 &
panel=$!
pids+=($panel)
wait_for owned org.kde.StatusNotifierWatcher
"$python" "$here/screensaver.py" &
saver=$!
pids+=($saver)
wait_for owned org.freedesktop.ScreenSaver

# The window tracked in every phase.
xmessage -name measured "tracked window" >/dev/null 2>&1 &
pids+=($!)
window=
for _ in $(seq 200); do window=$(xdotool search --classname measured 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.05; done

for _ in $(seq "$processes"); do
    sleep 100000 &
    sleepers+=($!)
done

"$floor" &
floor_pid=$!
pids+=($floor_pid)
"$python" "$here/xlib-poller.py" &
poller_pid=$!
pids+=($poller_pid)
"$qtloop" >/dev/null 2>&1 &
qtloop_pid=$!
pids+=($qtloop_pid)

# CPU time of every thread of the processes in nanoseconds, and their context switches. A thread
# that ends takes its figures along, so the thread count is checked around every phase.
tasks_of() { for p in "$@"; do ls -d /proc/"$p"/task/* 2>/dev/null; done; }
cpu_ns() { for t in $(tasks_of "$@"); do cat "$t/schedstat" 2>/dev/null; done | awk '{ s += $1 } END { printf "%d\n", s }'; }
switches() {
    for t in $(tasks_of "$@"); do cat "$t/status" 2>/dev/null; done \
        | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { printf "%d\n", s }'
}
thread_count() { tasks_of "$@" | wc -l; }
# The panel with its plugin processes, if it runs any.
panel_processes() { echo "$panel" $(pgrep -P "$panel" 2>/dev/null || true); }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status; }
# Whether the panel's watcher lists an item; only the measured program registers one.
registered() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -q 'string "'
}
unregistered() { ! registered; }

results=$work/results
: > "$results"
# One phase: the program, the floor, the poller and the panel over the same seconds.
measure() {
    local label=$1 program=$2 i
    local -a who=("$program" "$floor_pid" "$poller_pid" "$(panel_processes)" "$qtloop_pid") c0 w0
    local threads=$(thread_count "$program")
    for i in 0 1 2 3 4; do c0[$i]=$(cpu_ns ${who[$i]}); w0[$i]=$(switches ${who[$i]}); done
    sleep "$duration"
    local line="$label"
    for i in 0 1 2 3 4; do
        line+=" $(( $(cpu_ns ${who[$i]}) - c0[i] )) $(( $(switches ${who[$i]}) - w0[i] ))"
    done
    local mark=""
    [ "$(thread_count "$program")" = "$threads" ] || mark="*"
    echo "$line $(rss_mb "$program")$mark" >> "$results"
}

# Starts the program on a profile and waits for its tray item; sets program and started_ms.
launch() {
    local profile=$1 t0 t1
    t0=$(date +%s%N)
    env -i PATH=/usr/bin:/bin HOME="$profile" DISPLAY="$DISPLAY" TZ=UTC LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$profile/runtime" XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" \
        XDG_CACHE_HOME="$profile/cache" XDG_DATA_DIRS=/usr/share DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        DBUS_SYSTEM_BUS_ADDRESS="$system_bus" "$balcora" >/dev/null 2>&1 &
    program=$!
    for _ in $(seq 1500); do registered && break; sleep 0.01; done
    t1=$(date +%s%N)
    started_ms=$(( (t1 - t0) / 1000000 ))
}
quit() {
    kill -TERM "$program"
    wait "$program" 2>/dev/null || true
    wait_for unregistered
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

starts=$work/starts
: > "$starts"
for records in 0 110000; do
    for setup in pending done; do
        profile=$work/profile-$records-$setup
        mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
        "$seed" "$profile/data" "$profile/config" "$records" "setup-$setup"
        # Start-up: time to the tray item, CPU and memory once settled; the median of a few starts.
        : > "$work/start"
        for _ in $(seq "$starts_per_profile"); do
            launch "$profile"
            sleep 3
            echo "$started_ms $(( $(cpu_ns "$program") / 1000000 )) $(rss_mb "$program")" >> "$work/start"
            quit
        done
        echo "$records $setup $(cut -d' ' -f1 "$work/start" | median) $(cut -d' ' -f2 "$work/start" | median)" \
            "$(cut -d' ' -f3 "$work/start" | median)" >> "$starts"

        launch "$profile"
        sleep 3

        xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
        sleep 2
        measure "$records $setup tracking" "$program"
        kill -USR1 "$saver"
        sleep 2
        measure "$records $setup idle" "$program"
        kill -USR2 "$saver"
        quit
    done
done

echo "Phases of $duration s, $processes extra sleeping processes; CPU in ms per minute, wakeups per minute;"
echo "ratios to the floor (C/xcb 1 Hz sampler) measured in the same seconds; qt loop: a Qt program waking"
echo "once a second for nothing, in the same seconds; RSS at the end of the phase"
echo "(* marks a phase in which a thread of the program ended, whose CPU is then missing)."
echo
awk -v d="$duration" '
BEGIN {
    printf "| %-7s | %-7s | %-8s | %9s | %6s | %9s | %6s | %9s | %6s | %9s | %9s | %7s | %7s | %6s | %7s | %7s |\n",
        "records", "setup", "phase", "balcora", "ratio", "python", "ratio", "qt loop", "ratio", "floor", "panel",
        "wakeups", "ratio", "floor", "qt loop", "RSS MB"
    print "|---------|---------|----------|-----------|--------|-----------|--------|-----------|--------|-----------|-----------|---------|---------|--------|---------|---------|"
}
{
    f = 60 / d
    prog = $4 / 1e6 * f; progw = $5 * f
    fl = $6 / 1e6 * f;   flw = $7 * f
    py = $8 / 1e6 * f
    pa = $10 / 1e6 * f
    qt = $12 / 1e6 * f;  qtw = $13 * f
    printf "| %-7s | %-7s | %-8s | %9.2f | %6.2f | %9.2f | %6.2f | %9.2f | %6.2f | %9.2f | %9.2f | %7.1f | %7.2f | %6.1f | %7.1f | %7s |\n",
        $1, $2, $3, prog, prog / fl, py, py / fl, qt, qt / fl, fl, pa, progw, progw / flw, flw, qtw, $14
}' "$results"
echo
echo "Start-up, median of $starts_per_profile starts: wall time from the launch to the registered tray item,"
echo "CPU of the program 3 s after the launch, resident memory then."
echo "| records | setup   | to tray item (ms) | start CPU (ms) | RSS after start (MB) |"
echo "|---------|---------|-------------------|----------------|----------------------|"
awk '{ printf "| %-7s | %-7s | %17s | %14s | %20s |\n", $1, $2, $3, $4, $5 }' "$starts"
