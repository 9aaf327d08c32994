#include "views/SettingsSearch.h"

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace balcora {

namespace {

const icu::Locale& brazilianPortuguese()
{
    static const icu::Locale locale("pt", "BR");
    return locale;
}

} // namespace

struct SettingsSearch::Matcher {
    icu::UnicodeString pattern;
    std::unique_ptr<icu::RuleBasedCollator> collator;
    std::unique_ptr<icu::StringSearch> search;
    // Case-folded pattern for when the collator cannot search for it.
    icu::UnicodeString folded;
};

SettingsSearch::SettingsSearch(const std::string& text)
    : m_text(text)
{
    if (m_text.empty())
        return;
    m_matcher = std::make_unique<Matcher>();
    m_matcher->pattern = icu::UnicodeString::fromUTF8(m_text);
    m_matcher->folded = icu::UnicodeString(m_matcher->pattern).foldCase();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(brazilianPortuguese(), status));
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (U_FAILURE(status) || !ruleBased)
        return;
    m_matcher->collator.reset(ruleBased);
    (void)collator.release(); // now owned as ruleBased
    // Secondary strength: letters and accents count, case does not.
    m_matcher->collator->setStrength(icu::Collator::SECONDARY);
    // A placeholder text; each name is set before it is searched.
    auto search = std::make_unique<icu::StringSearch>(
        m_matcher->pattern, icu::UnicodeString(u" "), m_matcher->collator.get(), nullptr, status);
    if (U_SUCCESS(status))
        m_matcher->search = std::move(search);
}

SettingsSearch::~SettingsSearch() = default;

bool SettingsSearch::matches(const std::string& name) const
{
    if (!m_matcher)
        return true;
    const auto text = icu::UnicodeString::fromUTF8(name);
    if (m_matcher->search && !text.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        m_matcher->search->setText(text, status);
        if (U_SUCCESS(status)) {
            const auto position = m_matcher->search->first(status);
            if (U_SUCCESS(status))
                return position != USEARCH_DONE;
        }
    }
    return icu::UnicodeString(text).foldCase().indexOf(m_matcher->folded) >= 0;
}

Tracker::ActivityList SettingsSearch::filter(Tracker::ActivityList activities) const
{
    if (m_matcher)
        std::erase_if(activities, [this](const auto& activity) { return !matches(activity->name()); });
    std::stable_sort(
        activities.begin(), activities.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    return activities;
}

QString countingStartText(Date date, const std::string& timeZoneID)
{
    UErrorCode status = U_ZERO_ERROR;
    // Hour by the locale's clock ("j"), so a twelve-hour locale would get its day-period marker.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMMdjm"), brazilianPortuguese(), status));
    if (U_FAILURE(status) || !format)
        return {};

    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    icu::UnicodeString zoneID;
    // ICU spells fixed offsets "GMT+03:00"; other calendars may write "UTC+03:00".
    if (zone->getID(zoneID) == icu::UnicodeString(u"Etc/Unknown") && timeZoneID.rfind("UTC", 0) == 0)
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("GMT" + timeZoneID.substr(3))));
    format->adoptTimeZone(zone.release());

    icu::UnicodeString text;
    format->format(date.unixSeconds() * 1000.0, text);
    return QString::fromUtf16(text.getBuffer(), text.length());
}

} // namespace balcora
