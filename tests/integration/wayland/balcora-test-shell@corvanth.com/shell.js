// Lets the tests move the focus, which GNOME Shell offers no command for, and show the overview.
const BUS_NAME = 'com.corvanth.balcora.TestShell';
const OBJECT_PATH = '/com/corvanth/balcora/TestShell';
const INTERFACE = `<node><interface name="com.corvanth.balcora.TestShell">
  <method name="Activate"><arg type="s" direction="in" name="wmClass"/><arg type="b" direction="out"/></method>
  <method name="SetOverview"><arg type="b" direction="in" name="shown"/></method>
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

    SetOverview(shown) {
        if (shown)
            Main.overview.show();
        else
            Main.overview.hide();
    }
}
