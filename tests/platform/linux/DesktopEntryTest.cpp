#include "platform/linux/DesktopEntry.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(DesktopEntryTest, ReadsTheApplicationGroupWithLocalizedNameAndLists)
{
    const auto entry = DesktopEntry::parse("# comment\n"
                                           "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Text Editor\n"
                                           "Name[pt]=Editor (pt)\n"
                                           "Name[pt_BR]=Editor de Texto\n"
                                           "Name[de]=Texteditor\n"
                                           "Exec=editor --new %U\n"
                                           "StartupWMClass=TextEditor\n"
                                           "MimeType=text/plain;x-scheme-handler/https;text/a\\;b;\n"
                                           "NoDisplay=true\n"
                                           "\n"
                                           "[Desktop Action new]\n"
                                           "Name=New\n",
                                           "org.example.Editor", "/x/org.example.Editor.desktop");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->id, "org.example.Editor");
    EXPECT_EQ(entry->name, "Editor de Texto");
    EXPECT_EQ(entry->startupWMClass, "TextEditor");
    EXPECT_EQ(entry->mimeTypes, (std::vector<std::string> { "text/plain", "x-scheme-handler/https", "text/a;b" }));
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);
    EXPECT_EQ(entry->program(), "editor");
}

TEST(DesktopEntryTest, NameFallsBackFromPortugueseOfBrazilToPortugueseToPlain)
{
    const struct {
        const char* keys;
        const char* name;
    } cases[] = {
        { "Name=Plain\nName[pt]=Português\n", "Português" },
        { "Name=Plain\nName[pt_PT]=Europeu\nName[es]=Español\n", "Plain" },
        { "Name[pt_BR]=Brasil\nName=Plain\n", "Brasil" },
        { "Name=Line\\sone\\nand\\ttab\\\\\n", "Line one\nand\ttab\\" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\nType=Application\n") + c.keys, "id", "p");
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, c.name);
    }
}

TEST(DesktopEntryTest, MalformedOrForeignFilesAreNoEntry)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        { "a line that is neither key nor group", "[Desktop Entry]\nType=Application\nName=A\nthis is not a key\n" },
        { "no Desktop Entry group", "[Something Else]\nType=Application\nName=A\n" },
        { "a key before any group", "Name=A\n[Desktop Entry]\nType=Application\n" },
        { "invalid UTF-8", "[Desktop Entry]\nType=Application\nName=\xC3\x28\n" },
        { "an overlong UTF-8 form", "[Desktop Entry]\nType=Application\nName=\xC0\xAF\n" },
        { "an unclosed group", "[Desktop Entry\nType=Application\nName=A\n" },
        { "not an application", "[Desktop Entry]\nType=Link\nName=A\nURL=https://example.org\n" },
        { "no type", "[Desktop Entry]\nName=A\n" },
        { "no name", "[Desktop Entry]\nType=Application\nExec=a\n" },
        { "empty", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DesktopEntry::parse(c.text, "id", "p").has_value());
    }
}

TEST(DesktopEntryTest, HiddenEntriesAreReadEvenWithoutName)
{
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nHidden=true\n", "id", "p");
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->hidden);
}

TEST(DesktopEntryTest, ExecIsSplitByItsQuotingRules)
{
    const struct {
        const char* exec; // as written in the file
        std::vector<std::string> arguments;
    } cases[] = {
        { "editor %U", { "editor" } },
        { "\"/opt/My App/run\" --flag %f", { "/opt/My App/run", "--flag" } },
        { "sh -c \"echo \\\\$HOME \\\\\"quoted\\\\\"\"", { "sh", "-c", "echo $HOME \"quoted\"" } },
        { "app --name=%c --file=%k --percent=100%%", { "app", "--name=Editor", "--file=/x/e.desktop", "--percent=100%" } },
        { "app %i", { "app", "--icon", "editor-icon" } },
        { "app \"unterminated", {} },
        { "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto entry = DesktopEntry::parse(
            std::string("[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor-icon\nExec=") + c.exec + "\n", "e",
            "/x/e.desktop");
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->commandLine(), c.arguments);
    }
}

TEST(DesktopEntryTest, ProgramSkipsALeadingEnv)
{
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=A\nExec=env GDK_BACKEND=x11 -u FOO /usr/bin/app --x\n", "a", "p");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->program(), "/usr/bin/app");
}

TEST(DesktopEntryTest, ProgramsResolveThroughPathToTheRealFile)
{
    const auto sh = resolveProgram("sh");
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(sh->front(), '/');
    EXPECT_FALSE(resolveProgram("no-such-program-anywhere").has_value());
    EXPECT_FALSE(resolveProgram("/etc/passwd").has_value()) << "not executable";
    EXPECT_FALSE(resolveProgram("").has_value());
}

} // namespace
} // namespace balcora
