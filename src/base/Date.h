#pragma once

#include <compare>

namespace balcora {

// A moment of the wall clock, as seconds since 1970-01-01 00:00:00 UTC.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01, the store's reference date.
    static constexpr double referenceOffset = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromUnix(double seconds) { return Date(seconds); }
    static constexpr Date fromReference(double seconds) { return Date(seconds + referenceOffset); }

    constexpr double unixSeconds() const { return m_seconds; }
    constexpr double referenceSeconds() const { return m_seconds - referenceOffset; }

    constexpr Date operator+(double seconds) const { return Date(m_seconds + seconds); }
    constexpr Date operator-(double seconds) const { return Date(m_seconds - seconds); }
    constexpr double operator-(Date other) const { return m_seconds - other.m_seconds; }
    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : m_seconds(seconds) {}
    double m_seconds = 0;
};

} // namespace balcora
