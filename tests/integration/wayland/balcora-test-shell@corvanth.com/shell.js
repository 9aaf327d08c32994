// Lets the tests move the focus, which GNOME Shell offers no command for, show the overview, and
// read where a window is and take a screenshot.
const BUS_NAME = 'com.corvanth.balcora.TestShell';
const OBJECT_PATH = '/com/corvanth/balcora/TestShell';
const INTERFACE = `<node><interface name="com.corvanth.balcora.TestShell">
  <method name="Activate"><arg type="s" direction="in" name="wmClass"/><arg type="b" direction="out"/></method>
  <method name="SetOverview"><arg type="b" direction="in" name="shown"/></method>
  <method name="Window"><arg type="s" direction="in" name="title"/><arg type="i" direction="in" name="pid"/>
    <arg type="ai" direction="out" name="state"/></method>
  <method name="Screenshot"><arg type="s" direction="in" name="path"/><arg type="b" direction="out"/></method>
</interface></node>`;

class TestShell {
    constructor() {
        this._impl = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._impl.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    destroy() {
        Gio.bus_unown_name(this._nameId);
        this._impl.unexport();
    }

    Activate(wmClass) {
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window.get_wm_class() === wmClass) {
                Main.activateWindow(window);
                return true;
            }
        }
        return false;
    }

    // The window's frame, then above, focused and in Alt+Tab's list (1 or 0), then the top of its
    // monitor's work area; empty if not there.
    Window(title, pid) {
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window.get_title() !== title || window.get_pid() !== pid)
                continue;
            const frame = window.get_frame_rect();
            const tabs = global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null);
            return [frame.x, frame.y, frame.width, frame.height, window.is_above() ? 1 : 0,
                window.has_focus() ? 1 : 0, tabs.includes(window) ? 1 : 0,
                Main.layoutManager.getWorkAreaForMonitor(window.get_monitor()).y];
        }
        return [];
    }

    // The whole stage as a PNG file, through the shell's own screenshot class; without the
    // banners, which the headless session shows about its own lock screen.
    ScreenshotAsync([path], invocation) {
        Main.messageTray.hide();
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
            new Shell.Screenshot().screenshot(false, stream, (shooter, result) => {
                let ok = false;
                try {
                    [ok] = shooter.screenshot_finish(result);
                } catch (e) {
                    ok = false;
                }
                stream.close(null);
                Main.messageTray.show();
                invocation.return_value(new GLib.Variant('(b)', [ok]));
            });
        } catch (e) {
            Main.messageTray.show();
            invocation.return_value(new GLib.Variant('(b)', [false]));
        }
    }

    SetOverview(shown) {
        if (shown)
            Main.overview.show();
        else
            Main.overview.hide();
    }
}
