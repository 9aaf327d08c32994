#include "browser/EventDescriptor.h"

#include <algorithm>

namespace balcora {

EventDescriptor EventDescriptor::null() { return EventDescriptor(codes::null); }

EventDescriptor EventDescriptor::typeCode(FourCharCode code)
{
    EventDescriptor descriptor(codes::type);
    descriptor.m_scalar = code;
    return descriptor;
}

EventDescriptor EventDescriptor::enumCode(FourCharCode code)
{
    EventDescriptor descriptor(codes::enumerated);
    descriptor.m_scalar = code;
    return descriptor;
}

EventDescriptor EventDescriptor::int32(std::int32_t value)
{
    EventDescriptor descriptor(codes::int32);
    descriptor.m_scalar = value;
    return descriptor;
}

EventDescriptor EventDescriptor::string(std::string text)
{
    EventDescriptor descriptor(codes::utf8Text);
    descriptor.m_text = std::move(text);
    return descriptor;
}

EventDescriptor EventDescriptor::processIdentifier(std::int32_t processID)
{
    EventDescriptor descriptor(codes::processIdentifier);
    descriptor.m_scalar = processID;
    return descriptor;
}

EventDescriptor EventDescriptor::record() { return EventDescriptor(codes::record); }

EventDescriptor EventDescriptor::appleEvent(FourCharCode eventClass, FourCharCode eventID, EventDescriptor target,
                                            std::int16_t returnID, std::int32_t transactionID)
{
    EventDescriptor descriptor(codes::appleEvent);
    descriptor.m_eventClass = eventClass;
    descriptor.m_eventID = eventID;
    descriptor.m_target = std::make_unique<EventDescriptor>(std::move(target));
    descriptor.m_returnID = returnID;
    descriptor.m_transactionID = transactionID;
    return descriptor;
}

EventDescriptor::EventDescriptor(const EventDescriptor& other)
    : m_type(other.m_type), m_scalar(other.m_scalar), m_text(other.m_text), m_fields(other.m_fields),
      m_eventClass(other.m_eventClass), m_eventID(other.m_eventID), m_returnID(other.m_returnID),
      m_transactionID(other.m_transactionID),
      m_target(other.m_target ? std::make_unique<EventDescriptor>(*other.m_target) : nullptr)
{
}

EventDescriptor::EventDescriptor(EventDescriptor&& other) noexcept = default;

EventDescriptor& EventDescriptor::operator=(const EventDescriptor& other)
{
    if (this != &other) {
        EventDescriptor copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EventDescriptor& EventDescriptor::operator=(EventDescriptor&& other) noexcept = default;

EventDescriptor::~EventDescriptor() = default;

bool EventDescriptor::isKeyed() const
{
    return m_type == codes::record || m_type == codes::objectSpecifier || m_type == codes::appleEvent;
}

void EventDescriptor::setDescriptor(FourCharCode keyword, EventDescriptor descriptor)
{
    if (!isKeyed())
        return;
    const auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return f.keyword == keyword; });
    if (it != m_fields.end())
        it->descriptor = std::move(descriptor);
    else
        m_fields.push_back(Field { keyword, std::move(descriptor) });
}

const EventDescriptor* EventDescriptor::descriptorForKeyword(FourCharCode keyword) const
{
    const auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return f.keyword == keyword; });
    return it == m_fields.end() ? nullptr : &it->descriptor;
}

std::vector<FourCharCode> EventDescriptor::keywords() const
{
    std::vector<FourCharCode> result;
    result.reserve(m_fields.size());
    for (const auto& field : m_fields)
        result.push_back(field.keyword);
    return result;
}

std::optional<EventDescriptor> EventDescriptor::coerceToDescriptorType(FourCharCode type) const
{
    if (type == m_type)
        return *this;
    const bool recordLike = m_type == codes::record || m_type == codes::objectSpecifier;
    if (!recordLike || (type != codes::record && type != codes::objectSpecifier))
        return std::nullopt;
    EventDescriptor coerced(*this);
    coerced.m_type = type;
    return coerced;
}

std::int32_t EventDescriptor::int32Value() const
{
    if (m_type == codes::int32 || m_type == codes::processIdentifier)
        return static_cast<std::int32_t>(m_scalar);
    return 0;
}

std::optional<std::string> EventDescriptor::stringValue() const
{
    if (m_type == codes::utf8Text)
        return m_text;
    return std::nullopt;
}

FourCharCode EventDescriptor::codeValue() const
{
    if (m_type == codes::type || m_type == codes::enumerated)
        return static_cast<FourCharCode>(m_scalar);
    return 0;
}

bool EventDescriptor::operator==(const EventDescriptor& other) const
{
    if (m_type != other.m_type || m_scalar != other.m_scalar || m_text != other.m_text
        || m_eventClass != other.m_eventClass || m_eventID != other.m_eventID || m_returnID != other.m_returnID
        || m_transactionID != other.m_transactionID || m_fields.size() != other.m_fields.size())
        return false;
    if (static_cast<bool>(m_target) != static_cast<bool>(other.m_target) || (m_target && !(*m_target == *other.m_target)))
        return false;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].keyword != other.m_fields[i].keyword || !(m_fields[i].descriptor == other.m_fields[i].descriptor))
            return false;
    }
    return true;
}

std::string fourCharText(FourCharCode code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char>((code >> shift) & 0xFF));
    return "'" + text + "'";
}

std::string EventDescriptor::describe() const
{
    auto fields = [this] {
        std::string text = "{";
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += fourCharText(m_fields[i].keyword) + ":" + m_fields[i].descriptor.describe();
        }
        return text + "}";
    };
    switch (m_type) {
    case codes::null:
        return "null";
    case codes::type:
    case codes::enumerated:
        return fourCharText(m_type) + "(" + fourCharText(codeValue()) + ")";
    case codes::int32:
    case codes::processIdentifier:
        return fourCharText(m_type) + "(" + std::to_string(m_scalar) + ")";
    case codes::utf8Text:
        return "\"" + m_text + "\"";
    case codes::appleEvent:
        return fourCharText(m_eventClass) + "\\" + fourCharText(m_eventID) + " to "
            + (m_target ? m_target->describe() : std::string("none")) + " return " + std::to_string(m_returnID)
            + " transaction " + std::to_string(m_transactionID) + " " + fields();
    default:
        return fourCharText(m_type) + fields();
    }
}

} // namespace balcora
