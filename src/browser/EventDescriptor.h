#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

using FourCharCode = std::uint32_t;

// Packs the bytes of the text big-endian, first byte most significant; bytes past the fourth push the
// first ones out.
constexpr FourCharCode fourCharCode(std::string_view text)
{
    FourCharCode code = 0;
    for (const char c : text)
        code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

// The codes the tab reading uses.
namespace codes {
inline constexpr FourCharCode null = fourCharCode("null");
inline constexpr FourCharCode type = fourCharCode("type");
inline constexpr FourCharCode enumerated = fourCharCode("enum");
inline constexpr FourCharCode int32 = fourCharCode("long");
inline constexpr FourCharCode utf8Text = fourCharCode("utf8");
inline constexpr FourCharCode record = fourCharCode("reco");
inline constexpr FourCharCode objectSpecifier = fourCharCode("obj ");
inline constexpr FourCharCode processIdentifier = fourCharCode("kpid");
inline constexpr FourCharCode appleEvent = fourCharCode("aevt");

inline constexpr FourCharCode desiredClass = fourCharCode("want");
inline constexpr FourCharCode keyForm = fourCharCode("form");
inline constexpr FourCharCode keyData = fourCharCode("seld");
inline constexpr FourCharCode container = fourCharCode("from");
inline constexpr FourCharCode directObject = fourCharCode("----");
inline constexpr FourCharCode errorNumber = fourCharCode("errn");

inline constexpr FourCharCode window = fourCharCode("cwin");
inline constexpr FourCharCode property = fourCharCode("prop");
inline constexpr FourCharCode absolutePosition = fourCharCode("indx");

inline constexpr FourCharCode coreSuite = fourCharCode("core");
inline constexpr FourCharCode getData = fourCharCode("getd");
} // namespace codes

// Send options of an event, as bits.
namespace sendOptions {
inline constexpr std::uint32_t waitForReply = 3;
inline constexpr std::uint32_t neverInteract = 16;
} // namespace sendOptions

// A typed value of the inter-application event format: a null, a type or enumerated code, an integer,
// text, a process target, a record or object specifier of keyed descriptors, or a whole event.
class EventDescriptor {
public:
    static EventDescriptor null();
    static EventDescriptor typeCode(FourCharCode code);
    static EventDescriptor enumCode(FourCharCode code);
    static EventDescriptor int32(std::int32_t value);
    static EventDescriptor string(std::string text);
    static EventDescriptor processIdentifier(std::int32_t processID);
    static EventDescriptor record();
    static EventDescriptor appleEvent(FourCharCode eventClass, FourCharCode eventID, EventDescriptor target,
                                      std::int16_t returnID, std::int32_t transactionID);

    EventDescriptor(const EventDescriptor& other);
    EventDescriptor(EventDescriptor&& other) noexcept;
    EventDescriptor& operator=(const EventDescriptor& other);
    EventDescriptor& operator=(EventDescriptor&& other) noexcept;
    ~EventDescriptor();

    FourCharCode descriptorType() const { return m_type; }

    // Sets a field of a record or object specifier, replacing one with the same keyword in place.
    void setDescriptor(FourCharCode keyword, EventDescriptor descriptor);
    // The field of a record or object specifier, or none.
    const EventDescriptor* descriptorForKeyword(FourCharCode keyword) const;
    // The keywords of the fields (or of the event's parameters) in the order they were set.
    std::vector<FourCharCode> keywords() const;

    // Sets a parameter of an event.
    void setParamDescriptor(FourCharCode keyword, EventDescriptor descriptor) { setDescriptor(keyword, std::move(descriptor)); }
    // The parameter of an event, or none.
    const EventDescriptor* paramDescriptorForKeyword(FourCharCode keyword) const { return descriptorForKeyword(keyword); }

    // The same fields under another keyed type: a record becomes an object specifier and back; none otherwise.
    std::optional<EventDescriptor> coerceToDescriptorType(FourCharCode type) const;

    // The integer, or 0 when the descriptor holds none.
    std::int32_t int32Value() const;
    // The text, or none when the descriptor holds none.
    std::optional<std::string> stringValue() const;
    // The code of a type or enumerated descriptor, or 0.
    FourCharCode codeValue() const;

    // Attributes of an event.
    FourCharCode eventClass() const { return m_eventClass; }
    FourCharCode eventID() const { return m_eventID; }
    std::int16_t returnID() const { return m_returnID; }
    std::int32_t transactionID() const { return m_transactionID; }
    const EventDescriptor* target() const { return m_target.get(); }

    bool operator==(const EventDescriptor& other) const;

    // A readable rendering for failure messages.
    std::string describe() const;

private:
    struct Field;

    explicit EventDescriptor(FourCharCode type);
    bool isKeyed() const;

    FourCharCode m_type;
    std::int64_t m_scalar = 0;
    std::string m_text;
    std::vector<Field> m_fields;
    FourCharCode m_eventClass = 0;
    FourCharCode m_eventID = 0;
    std::int16_t m_returnID = 0;
    std::int32_t m_transactionID = 0;
    std::unique_ptr<EventDescriptor> m_target;
};

struct EventDescriptor::Field {
    FourCharCode keyword;
    EventDescriptor descriptor;
};

// Defined once Field is complete: clang instantiates the vector's destructor here.
inline EventDescriptor::EventDescriptor(FourCharCode type) : m_type(type) {}

// The four characters of a code, for messages.
std::string fourCharText(FourCharCode code);

} // namespace balcora
