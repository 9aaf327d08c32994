#include "browser/ChromiumSession.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Feeds the log in two pieces split by the first byte, so that records cut at any point are exercised.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

    balcora::ChromiumSessionLog whole;
    whole.append(bytes);
    balcora::ChromiumSessionLog pieces;
    pieces.append(bytes.substr(0, cut));
    pieces.append(bytes.substr(cut));

    // Splitting must never change the replay.
    if (whole.activeURL() != pieces.activeURL() || whole.status() != pieces.status() || whole.consumed() != pieces.consumed())
        __builtin_trap();
    return 0;
}
