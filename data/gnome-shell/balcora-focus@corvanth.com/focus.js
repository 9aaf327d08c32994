// Exports the focused window on the session bus for balcora: what the window says about its
// application, its title, and whether it belongs to the shell itself. Also places balcora's
// panel where balcora asks, above other windows and out of the window switcher.
const BUS_NAME = 'com.corvanth.balcora.ShellFocus';
const OBJECT_PATH = '/com/corvanth/balcora/ShellFocus';
const INTERFACE_NAME = 'com.corvanth.balcora.ShellFocus';
const INTERFACE = `<node><interface name="${INTERFACE_NAME}">
  <property name="ApplicationID" type="s" access="read"/>
  <property name="WmClass" type="s" access="read"/>
  <property name="WmClassInstance" type="s" access="read"/>
  <property name="Pid" type="i" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="ShellSurface" type="b" access="read"/>
  <method name="Outputs">
    <arg type="ai" name="areas" direction="out"/>
    <arg type="i" name="pointerX" direction="out"/>
    <arg type="i" name="pointerY" direction="out"/>
  </method>
  <method name="PlacePanel">
    <arg type="s" name="title" direction="in"/>
    <arg type="i" name="x" direction="in"/>
    <arg type="i" name="y" direction="in"/>
  </method>
</interface></node>`;

const PROPERTIES = [
    ['ApplicationID', 's'], ['WmClass', 's'], ['WmClassInstance', 's'],
    ['Pid', 'i'], ['Title', 's'], ['ShellSurface', 'b'],
];

function shellWindowTypes() {
    return [Meta.WindowType.DESKTOP, Meta.WindowType.DOCK, Meta.WindowType.SPLASH,
        Meta.WindowType.NOTIFICATION, Meta.WindowType.DROPDOWN_MENU, Meta.WindowType.POPUP_MENU,
        Meta.WindowType.TOOLTIP, Meta.WindowType.COMBO, Meta.WindowType.DND,
        Meta.WindowType.OVERRIDE_OTHER];
}

class FocusExporter {
    constructor() {
        this._state = this._read();
        this._window = null;
        this._titleId = 0;
        this._impl = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._impl.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        this._panels = new Map(); // pid → where its panel goes
        this._createdId = global.display.connect('window-created', (display, window) => this._created(window));
        // Alt+Tab lists what this returns; the panel is no window to switch to.
        const tabList = global.display.get_tab_list;
        global.display.get_tab_list = (...args) =>
            tabList.apply(global.display, args).filter(window => !this._isPanel(window));
        this._overviewIds = [
            Main.overview.connect('showing', () => this._update()),
            Main.overview.connect('hidden', () => this._update()),
        ];
        this._follow();
    }

    destroy() {
        this._unwatchTitle();
        delete global.display.get_tab_list;
        this._panels.clear();
        global.display.disconnect(this._createdId);
        global.display.disconnect(this._focusId);
        for (const id of this._overviewIds)
            Main.overview.disconnect(id);
        Gio.bus_unown_name(this._nameId);
        this._impl.unexport();
    }

    get ApplicationID() { return this._state.ApplicationID; }
    get WmClass() { return this._state.WmClass; }
    get WmClassInstance() { return this._state.WmClassInstance; }
    get Pid() { return this._state.Pid; }
    get Title() { return this._state.Title; }
    get ShellSurface() { return this._state.ShellSurface; }

    // Each monitor as eight numbers: its rectangle, then its work area (without the top bar).
    Outputs() {
        const areas = [];
        for (let i = 0; i < global.display.get_n_monitors(); i++) {
            const monitor = global.display.get_monitor_geometry(i);
            const work = Main.layoutManager.getWorkAreaForMonitor(i);
            areas.push(monitor.x, monitor.y, monitor.width, monitor.height, work.x, work.y, work.width, work.height);
        }
        const [x, y] = global.get_pointer();
        return [areas, x, y];
    }

    // Only for windows of the caller's own process: the bus names the caller, not the call.
    PlacePanelAsync([title, x, y], invocation) {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    const [pid] = connection.call_finish(result).deepUnpack();
                    this._panels.set(pid, {title, x, y});
                    invocation.return_value(null);
                } catch (e) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', 'Unknown caller');
                    return;
                }
                for (const actor of global.get_window_actors())
                    this._place(actor.get_meta_window());
            });
    }

    _panelOf(window) {
        const panel = window ? this._panels.get(window.get_pid()) : undefined;
        return panel && window.get_title() === panel.title ? panel : null;
    }

    _isPanel(window) {
        return this._panelOf(window) !== null;
    }

    _place(window) {
        const panel = this._panelOf(window);
        if (!panel)
            return;
        window.make_above();
        window.move_frame(true, panel.x, panel.y);
        Main.activateWindow(window);
    }

    // A new window is placed by the shell when it is first shown; the panel is moved after that.
    _created(window) {
        const id = window.connect('shown', () => {
            window.disconnect(id);
            this._place(window);
        });
    }

    _unwatchTitle() {
        if (this._window && this._titleId) {
            try {
                this._window.disconnect(this._titleId);
            } catch (e) {
                // The window is gone, and its handlers with it.
            }
        }
        this._titleId = 0;
        this._window = null;
    }

    _follow() {
        this._unwatchTitle();
        this._window = global.display.focus_window;
        if (this._window)
            this._titleId = this._window.connect('notify::title', () => this._update());
        this._update();
    }

    _read() {
        const state = {
            ApplicationID: '', WmClass: '', WmClassInstance: '', Pid: 0, Title: '', ShellSurface: false,
        };
        // The overview and the lock screen are the shell's own, whatever window kept the focus.
        if (Main.overview.visible || Main.sessionMode.isLocked) {
            state.ShellSurface = true;
            return state;
        }
        const window = global.display.focus_window;
        if (!window)
            return state;
        state.ApplicationID = window.get_gtk_application_id() || '';
        state.WmClass = window.get_wm_class() || '';
        state.WmClassInstance = window.get_wm_class_instance() || '';
        state.Pid = Math.max(window.get_pid(), 0);
        state.Title = window.get_title() || '';
        state.ShellSurface = window.is_override_redirect() ||
            shellWindowTypes().includes(window.get_window_type());
        return state;
    }

    _update() {
        const state = this._read();
        const changed = {};
        for (const [name, type] of PROPERTIES) {
            if (state[name] !== this._state[name])
                changed[name] = new GLib.Variant(type, state[name]);
        }
        this._state = state;
        if (Object.keys(changed).length === 0)
            return;
        // One signal for the whole change, so a reader never sees half of a window.
        Gio.DBus.session.emit_signal(null, OBJECT_PATH, 'org.freedesktop.DBus.Properties',
            'PropertiesChanged', new GLib.Variant('(sa{sv}as)', [INTERFACE_NAME, changed, []]));
    }
}
