#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <functional>
#include <memory>

namespace balcora {

// The front-window source for the session the program runs in, or none when it has no display
// it can follow. `changed` runs on the main thread whenever the front window changes.
std::unique_ptr<FrontWindowSource> connectFrontWindowSource(std::function<void()> changed);

} // namespace balcora
