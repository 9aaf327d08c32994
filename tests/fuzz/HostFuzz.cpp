// Any address gives either no host or a plain one: lower-case, one "www." taken off, nothing of the
// path, query, fragment or user part left in it, and the same host again when put back into an address.

#include "model/TrackingPolicy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string lowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return result;
}

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace balcora;
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const auto host = Classification::host(address);
    if (!host)
        return 0;

    // Empty only for a host that was exactly "www.": emptiness is tested before the prefix goes.
    if (host->empty()) {
        check(lowercased(address).find("www.") != std::string::npos);
        return 0;
    }
    check(std::none_of(host->begin(), host->end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    check(host->find_first_of("/?#@") == std::string::npos);
    check(host->find('\0') == std::string::npos);
    // Taken from the address as it was written, only lower-cased.
    check(lowercased(address).find(*host) != std::string::npos);
    // A host still starting with "www." had a second one in front of it.
    if (host->starts_with("www."))
        check(lowercased(address).find("www." + *host) != std::string::npos);
    // A plain name or IPv4 address reads back the same; literals in brackets and "www." names do not.
    if (host->find_first_of(":[]") == std::string::npos && !host->starts_with("www."))
        check(Classification::host("http://" + *host + "/") == *host);

    const auto category = Classification::suggested("site:" + *host);
    check(category == Category::production || category == Category::consumption || category == Category::pending);
    return 0;
}
