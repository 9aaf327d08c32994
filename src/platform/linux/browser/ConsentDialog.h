#pragma once

#include <string>

namespace balcora {

// Asks the user, in a modal dialog on the GUI thread, whether the browser's tab may be read; callable
// from any thread, waits for the answer. False when there is no GUI.
bool askConsentWithDialog(const std::string& browserName);

} // namespace balcora
