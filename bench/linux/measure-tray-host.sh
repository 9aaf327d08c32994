#!/bin/bash
# Measures what the tray item costs a real StatusNotifierItem host: the real program on a private
# X server with xfce4-panel as the host, tracking one window with the setup finished. For one
# phase it counts the item's signals and the host's reads of the item (dbus-monitor), and the CPU
# time of the program and of the panel with its plugin processes. Needs Xvfb, openbox, xdotool,
# xmessage, dbus-daemon, dbus-monitor, xfce4-panel and xfconfd.
#
#   bench/linux/measure-tray-host.sh [path/to/balcora]      (DURATION=seconds, default 60)
set -euo pipefail

balcora=$(realpath "${1:-build/balcora}")
duration=${DURATION:-60}
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
work=$(mktemp -d /tmp/balcora-tray-XXXXXX)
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
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork >/dev/null 2>&1 &
pids+=($!)
sleep 0.3

mkdir -p -m 700 "$work/runtime"
mkdir -p "$work/config/xfce4/xfconf/xfce-perchannel-xml" "$work/home"
cat > "$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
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
      <property name="plugin-ids" type="array"><value type="int" value="1"/><value type="int" value="2"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator"><property name="expand" type="bool" value="true"/></property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
cat > "$work/config/com.corvanth.balcora.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>setupDoneV1</key><true/></dict></plist>
PLIST

session() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" TZ=UTC \
        XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_DIRS=/usr/share DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" "$@"
}
# In the background, so that $! is the process itself.
spawn() { exec env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" TZ=UTC \
        XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_DIRS=/usr/share DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" "$@"; }
spawn "$xfconfd" >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
spawn xfce4-panel >/dev/null 2>&1 &
panel=$!
pids+=($panel)
for _ in $(seq 300); do
    session dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
    sleep 0.05
done
spawn "$balcora" >/dev/null 2>&1 &
program=$!
pids+=($program)
sleep 3

xmessage -name measured "tracked window" >/dev/null 2>&1 &
pids+=($!)
window=
for _ in $(seq 200); do window=$(xdotool search --classname measured 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.05; done
xdotool windowactivate --sync "$window" >/dev/null 2>&1
sleep 2

# CPU time in nanoseconds of every thread of the processes.
cpu_ns() { for pid in "$@"; do cat /proc/$pid/task/*/schedstat 2>/dev/null; done | awk '{ s += $1 } END { print s + 0 }'; }
descendants() { local child; for child in $(pgrep -P "$1" || true); do echo "$child"; descendants "$child"; done; }
host_pids() { echo "$panel" $(descendants "$panel"); }

spawn dbus-monitor --session "type='signal',interface='org.kde.StatusNotifierItem'" \
    "type='method_call',interface='org.freedesktop.DBus.Properties',path='/StatusNotifierItem'" > "$work/monitor" 2>/dev/null &
monitor=$!
pids+=($monitor)
sleep 0.5
p0=$(cpu_ns $program); h0=$(cpu_ns $(host_pids))
sleep "$duration"
p1=$(cpu_ns $program); h1=$(cpu_ns $(host_pids))
kill "$monitor" 2>/dev/null || true
sleep 0.2

count() { grep -c "$1" "$work/monitor" || true; }
awk -v d="$duration" -v p=$((p1 - p0)) -v h=$((h1 - h0)) \
    -v tip="$(count 'member=NewToolTip')" -v title="$(count 'member=NewTitle')" \
    -v icon="$(count 'member=NewIcon')" -v label="$(count 'member=XAyatanaNewLabel')" \
    -v reads="$(grep -c -E 'member=(Get|GetAll)$' "$work/monitor" || true)" 'BEGIN {
    f = 60 / d
    printf "signals/min   NewToolTip %.0f  NewTitle %.0f  NewIcon %.0f  XAyatanaNewLabel %.0f\n", tip * f, title * f, icon * f, label * f
    printf "host reads/min of the item: %.0f\n", reads * f
    printf "CPU ms/min    program %.2f  host (xfce4-panel and plugins) %.2f\n", p / 1e6 * f, h / 1e6 * f }'
kill -TERM "$program"
wait "$program" 2>/dev/null || true
