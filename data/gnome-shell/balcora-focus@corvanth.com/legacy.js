const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;

@FOCUS@
class BalcoraFocusExtension {
    enable() {
        this._exporter = new FocusExporter();
    }

    disable() {
        if (this._exporter)
            this._exporter.destroy();
        this._exporter = null;
    }
}

function init() {
    return new BalcoraFocusExtension();
}
