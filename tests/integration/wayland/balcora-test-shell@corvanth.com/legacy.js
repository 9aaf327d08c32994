const {Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

@BODY@
class TestShellExtension {
    enable() {
        this._shell = new TestShell();
    }

    disable() {
        if (this._shell)
            this._shell.destroy();
        this._shell = null;
    }
}

function init() {
    return new TestShellExtension();
}
