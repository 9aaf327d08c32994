#!/usr/bin/python3
# The second reference of the session measurements: a 1 Hz poller in python-xlib reading the
# front window, its class and its process id, as a small script-based tracker would.
import sys
import time

from Xlib import X, display

d = display.Display()
root = d.screen().root
ACTIVE = d.intern_atom("_NET_ACTIVE_WINDOW")
PID = d.intern_atom("_NET_WM_PID")
seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 0
deadline = time.monotonic()
i = 0
while seconds == 0 or i < seconds:
    prop = root.get_full_property(ACTIVE, X.AnyPropertyType)
    if prop and prop.value and prop.value[0]:
        window = d.create_resource_object("window", prop.value[0])
        try:
            window.get_wm_class()
            window.get_full_property(PID, X.AnyPropertyType)
        except Exception:
            pass
    i += 1
    deadline += 1
    time.sleep(max(0.0, deadline - time.monotonic()))
