#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace balcora {

// How the user classified an item; stored by its raw value.
enum class Category { production, consumption, pending, ignored, neutral };

inline constexpr std::array<Category, 5> allCategories {
    Category::production, Category::consumption, Category::pending, Category::ignored, Category::neutral,
};

constexpr std::string_view rawValue(Category category)
{
    switch (category) {
    case Category::production:
        return "production";
    case Category::consumption:
        return "consumption";
    case Category::pending:
        return "pending";
    case Category::ignored:
        return "ignored";
    case Category::neutral:
        return "neutral";
    }
    return "pending";
}

// The category whose raw value is the text, or none.
constexpr std::optional<Category> categoryFromRaw(std::string_view raw)
{
    for (const auto category : allCategories) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

} // namespace balcora
