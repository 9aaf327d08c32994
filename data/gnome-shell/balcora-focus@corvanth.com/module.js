import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

@FOCUS@
export default class BalcoraFocusExtension extends Extension {
    enable() {
        this._exporter = new FocusExporter();
    }

    disable() {
        this._exporter?.destroy();
        this._exporter = null;
    }
}
