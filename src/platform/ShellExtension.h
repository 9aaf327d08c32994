#pragma once

namespace balcora {

// The state of the desktop shell's extension that tells the program which window is in front.
enum class ShellExtensionStatus {
    enabled,    // loaded and running
    disabled,   // known to the shell, switched off
    notLoaded,  // unknown to the shell: not installed, or installed after the shell started
    failed,     // known to the shell, which could not run it (error, or not made for this version)
};

// The shell extension of a desktop that offers no other way to follow the front window.
class ShellExtension {
public:
    virtual ~ShellExtension() = default;

    // The extension's state as the shell last reported it; a quick call.
    virtual ShellExtensionStatus status() = 0;

    // Asks the shell to switch the extension on without waiting; whether it did shows in status().
    virtual void enable() = 0;

    // Shows the user where the shell's extensions are managed.
    virtual void openSettings() = 0;
};

} // namespace balcora
