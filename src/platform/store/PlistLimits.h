#pragma once

#include <cstddef>

namespace balcora {

// What a property list may hold before libplist is given it. libplist asserts on text that holds
// U+0000 and recurses once per nesting level when it parses binary lists and frees any list, as
// does our own conversion; such files are treated as unreadable instead.
struct PlistLimits {
    // Containers inside containers, the outermost one counting as 1.
    static constexpr std::size_t maximumDepth = 256;

    // Whether the bytes, in the binary or the XML form, nest no deeper than maximumDepth and hold
    // no text with U+0000. Bytes that are neither form pass: libplist refuses them by itself.
    static bool acceptable(const void* bytes, std::size_t size);
};

} // namespace balcora
