#pragma once

#include "model/Category.h"

#include <optional>
#include <string>
#include <string_view>

namespace balcora {

// What the tracker looks at: parts of the desktop itself are never tracked.
namespace TrackingPolicy {

// Whether the application is part of the desktop's own interface.
bool isSystemComponent(std::string_view bundleIdentifier, std::optional<std::string_view> path = std::nullopt);

} // namespace TrackingPolicy

// Site hosts and the category a new item starts with.
namespace Classification {

// The host of an http or https address, lower-case and without one leading "www.", or none.
std::optional<std::string> host(std::string_view address);

// The category a new activity with this key starts with.
Category suggested(std::string_view key);

} // namespace Classification

} // namespace balcora
