#include "browser/BrowserReader.h"
#include "browser/EventDescriptor.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(EventDescriptorTest, CodeFoldsBytesBigEndian)
{
    EXPECT_EQ(BrowserReader::code("core"), 0x636F7265u);
    EXPECT_EQ(BrowserReader::code("----"), 0x2D2D2D2Du);
    EXPECT_EQ(BrowserReader::code("URL "), 0x55524C20u);
    EXPECT_EQ(BrowserReader::code(""), 0u);
    EXPECT_EQ(BrowserReader::code("ab"), 0x6162u);
    // Bytes past the fourth push the first ones out.
    EXPECT_EQ(BrowserReader::code("xcore"), 0x636F7265u);
    // Multi-byte characters fold byte by byte.
    EXPECT_EQ(BrowserReader::code("é"), 0xC3A9u);
}

// Checks one object specifier level and returns its container.
const EventDescriptor& expectSpecifier(const EventDescriptor& specifier, const char* want, FourCharCode formType,
                                       const char* form, const EventDescriptor& keyData)
{
    EXPECT_EQ(specifier.descriptorType(), codes::objectSpecifier) << specifier.describe();
    const std::vector<FourCharCode> order { codes::desiredClass, codes::keyForm, codes::keyData, codes::container };
    EXPECT_EQ(specifier.keywords(), order);
    const auto* wantDescriptor = specifier.descriptorForKeyword(codes::desiredClass);
    const auto* formDescriptor = specifier.descriptorForKeyword(codes::keyForm);
    const auto* dataDescriptor = specifier.descriptorForKeyword(codes::keyData);
    const auto* container = specifier.descriptorForKeyword(codes::container);
    static const EventDescriptor missing = EventDescriptor::null();
    if (!wantDescriptor || !formDescriptor || !dataDescriptor || !container) {
        ADD_FAILURE() << "incomplete specifier " << specifier.describe();
        return missing;
    }
    EXPECT_EQ(*wantDescriptor, EventDescriptor::typeCode(fourCharCode(want)));
    EXPECT_EQ(formDescriptor->descriptorType(), formType);
    EXPECT_EQ(formDescriptor->codeValue(), fourCharCode(form));
    EXPECT_EQ(*dataDescriptor, keyData) << dataDescriptor->describe();
    return *container;
}

TEST(EventDescriptorTest, RequestAsksForTheURLOfTheCurrentTabOfWindowOne)
{
    struct Case {
        BrowserDialect dialect;
        const char* tab;
        const char* url;
    };
    const Case cases[] = { { BrowserDialect::gecko, "cTab", "pURL" }, { BrowserDialect::chromium, "acTa", "URL " } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        const auto event = BrowserReader::request(c.dialect, 4242);
        EXPECT_EQ(event.descriptorType(), codes::appleEvent);
        EXPECT_EQ(event.eventClass(), fourCharCode("core"));
        EXPECT_EQ(event.eventID(), fourCharCode("getd"));
        EXPECT_EQ(event.returnID(), -1);
        EXPECT_EQ(event.transactionID(), 0);
        ASSERT_NE(event.target(), nullptr);
        EXPECT_EQ(*event.target(), EventDescriptor::processIdentifier(4242));
        EXPECT_EQ(event.keywords(), std::vector<FourCharCode> { codes::directObject });

        const auto* direct = event.paramDescriptorForKeyword(fourCharCode("----"));
        ASSERT_NE(direct, nullptr);
        const auto& tab = expectSpecifier(*direct, "prop", codes::enumerated, "prop",
                                          EventDescriptor::typeCode(fourCharCode(c.url)));
        const auto& window = expectSpecifier(tab, "prop", codes::enumerated, "prop",
                                             EventDescriptor::typeCode(fourCharCode(c.tab)));
        const auto& application = expectSpecifier(window, "cwin", codes::enumerated, "indx", EventDescriptor::int32(1));
        EXPECT_EQ(application.descriptorType(), codes::null);
    }
}

TEST(EventDescriptorTest, RecordsCoerceOnlyToObjectSpecifiers)
{
    auto record = EventDescriptor::record();
    record.setDescriptor(codes::keyData, EventDescriptor::int32(1));
    record.setDescriptor(codes::desiredClass, EventDescriptor::typeCode(codes::window));
    record.setDescriptor(codes::keyData, EventDescriptor::int32(2)); // replaces in place
    const auto specifier = record.coerceToDescriptorType(codes::objectSpecifier);
    ASSERT_TRUE(specifier);
    EXPECT_EQ(specifier->keywords(), (std::vector<FourCharCode> { codes::keyData, codes::desiredClass }));
    EXPECT_EQ(specifier->descriptorForKeyword(codes::keyData)->int32Value(), 2);
    EXPECT_FALSE(EventDescriptor::int32(1).coerceToDescriptorType(codes::objectSpecifier));
    EXPECT_FALSE(record.coerceToDescriptorType(codes::utf8Text));
}

TEST(EventDescriptorTest, ValuesReadLikeTheirTypes)
{
    EXPECT_EQ(EventDescriptor::int32(-1728).int32Value(), -1728);
    EXPECT_EQ(EventDescriptor::string("12").int32Value(), 0);
    EXPECT_EQ(EventDescriptor::string("https://a/").stringValue(), "https://a/");
    EXPECT_EQ(EventDescriptor::int32(5).stringValue(), std::nullopt);
    EXPECT_EQ(EventDescriptor::null().stringValue(), std::nullopt);

    // Scalars have no fields.
    auto scalar = EventDescriptor::int32(1);
    scalar.setDescriptor(codes::keyData, EventDescriptor::null());
    EXPECT_TRUE(scalar.keywords().empty());

    // Copies are deep.
    auto event = BrowserReader::request(BrowserDialect::gecko, 1);
    auto copy = event;
    copy.setParamDescriptor(codes::errorNumber, EventDescriptor::int32(1));
    EXPECT_FALSE(copy == event);
    EXPECT_EQ(event.paramDescriptorForKeyword(codes::errorNumber), nullptr);
}

} // namespace
} // namespace balcora
