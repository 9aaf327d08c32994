#!/usr/bin/python3
# A screensaver on the session bus for the session measurements: owns org.freedesktop.ScreenSaver,
# answers GetActive, and turns active on SIGUSR1 and inactive on SIGUSR2, announcing ActiveChanged.
import signal

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.active = False

    @dbus.service.method(NAME, out_signature="b")
    def GetActive(self):
        return self.active

    @dbus.service.signal(NAME, signature="b")
    def ActiveChanged(self, active):
        pass

    def set(self, active):
        self.active = active
        self.ActiveChanged(active)
        return True


bus = dbus.SessionBus()
name = dbus.service.BusName(NAME, bus)
saver = ScreenSaver(bus)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, saver.set, True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, saver.set, False)
GLib.MainLoop().run()
