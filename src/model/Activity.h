#pragma once

#include "base/Date.h"
#include "model/Category.h"
#include "model/ModelObject.h"

#include <optional>
#include <string>

namespace balcora {

// The record of one application ("app:" + bundle identifier) or site ("site:" + host).
class Activity final : public ModelObject {
public:
    Activity(std::string key, std::string name, Category category, double seconds);

    const std::string& key() const { return m_key; }
    const std::string& name() const { return m_name; }
    const std::string& categoryValue() const { return m_categoryValue; }
    double seconds() const { return m_seconds; }
    const std::optional<Date>& lastUsedAt() const { return m_lastUsedAt; }
    const std::optional<std::string>& previousCategoryValue() const { return m_previousCategoryValue; }

    // The stored category, or pending when the raw value names none.
    Category category() const;

    void setKey(std::string key);
    void setName(std::string name);
    void setCategoryValue(std::string value);
    void setSeconds(double seconds);
    void setLastUsedAt(std::optional<Date> date);
    void setPreviousCategoryValue(std::optional<std::string> value);
    // Stores the raw value only; the previous category is left alone.
    void setCategory(Category category);

private:
    std::string m_key;
    std::string m_name;
    std::string m_categoryValue;
    double m_seconds = 0;
    std::optional<Date> m_lastUsedAt;
    std::optional<std::string> m_previousCategoryValue;
};

} // namespace balcora
