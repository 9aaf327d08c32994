#pragma once

#include "base/Date.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace balcora {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;
using PlistData = std::vector<std::uint8_t>;

// One value of a property list: the types preferences and store metadata hold.
struct PlistValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Date, PlistData, PlistArray, PlistDict>;

    PlistValue() : value(false) {}
    PlistValue(bool v) : value(v) {}
    PlistValue(std::int64_t v) : value(v) {}
    PlistValue(int v) : value(std::int64_t { v }) {}
    PlistValue(double v) : value(v) {}
    PlistValue(std::string v) : value(std::move(v)) {}
    PlistValue(const char* v) : value(std::string(v)) {}
    PlistValue(Date v) : value(v) {}
    PlistValue(PlistData v) : value(std::move(v)) {}
    PlistValue(PlistArray v) : value(std::move(v)) {}
    PlistValue(PlistDict v) : value(std::move(v)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }

    bool operator==(const PlistValue& other) const { return value == other.value; }

    Storage value;
};

} // namespace balcora
