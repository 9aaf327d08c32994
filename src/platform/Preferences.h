#pragma once

#include "base/PlistValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

// The user preferences of one domain: typed keys and whole-domain access.
class Preferences {
public:
    virtual ~Preferences() = default;

    // The value stored under the key, or none.
    virtual std::optional<PlistValue> object(std::string_view key) const = 0;

    // Stores the value under the key.
    virtual void set(std::string_view key, PlistValue value) = 0;

    // Removes the key.
    virtual void remove(std::string_view key) = 0;

    // Every key and value of the domain.
    virtual PlistDict dictionaryRepresentation() const = 0;

    // Replaces the whole domain.
    virtual void setDictionary(PlistDict domain) = 0;

    bool contains(std::string_view key) const { return object(key).has_value(); }

    // True only for a stored true Boolean or a non-zero number.
    bool boolValue(std::string_view key) const
    {
        const auto value = object(key);
        if (!value)
            return false;
        if (const auto* b = value->get<bool>())
            return *b;
        if (const auto* i = value->get<std::int64_t>())
            return *i != 0;
        if (const auto* d = value->get<double>())
            return *d != 0;
        return false;
    }

    std::optional<Date> date(std::string_view key) const
    {
        const auto value = object(key);
        if (const auto* d = value ? value->get<Date>() : nullptr)
            return *d;
        return std::nullopt;
    }

    // The array under the key if every element is a string.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const
    {
        const auto value = object(key);
        const auto* array = value ? value->get<PlistArray>() : nullptr;
        if (!array)
            return std::nullopt;
        std::vector<std::string> strings;
        strings.reserve(array->size());
        for (const auto& element : *array) {
            const auto* s = element.get<std::string>();
            if (!s)
                return std::nullopt;
            strings.push_back(*s);
        }
        return strings;
    }

    void setStringArray(std::string_view key, const std::vector<std::string>& strings)
    {
        PlistArray array(strings.begin(), strings.end());
        set(key, PlistValue(std::move(array)));
    }
};

} // namespace balcora
