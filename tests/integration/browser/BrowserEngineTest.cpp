#include "platform/linux/browser/BrowserEngine.h"
#include "platform/linux/browser/LinuxEventTransport.h"

#include "browser/BrowserReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace balcora {
namespace {

namespace fs = std::filesystem;

class BrowserEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("balcora-engine-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path install(const std::string& directory, std::initializer_list<const char*> files, const std::string& program)
    {
        fs::create_directories(root / directory);
        for (const char* file : files)
            std::ofstream(root / directory / file) << "x";
        const auto path = root / directory / program;
        std::ofstream(path) << "\x7f" "ELF";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    fs::path script(const std::string& name, const std::string& text)
    {
        const auto path = root / "bin" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    fs::path root;
};

// Sandboxed browsers: the engine is looked for where the snap's or flatpak's command leads.
TEST_F(BrowserEngineTest, SnapAndFlatpakBrowsersAreRecognisedInsideTheirSandbox)
{
    install("snap/firefox/4567/usr/lib/firefox", { "libxul.so", "omni.ja" }, "firefox");
    fs::create_directories(root / "snap/firefox/4567/meta");
    std::ofstream(root / "snap/firefox/4567/meta/snap.yaml") << "name: firefox\napps:\n  firefox:\n    command: usr/lib/firefox/firefox\n";
    fs::create_symlink("4567", root / "snap/firefox/current");
    const auto files = root / "flatpak/app/org.chromium.Chromium/current/active/files";
    install("flatpak/app/org.chromium.Chromium/current/active/files/chromium",
            { "resources.pak", "icudtl.dat", "snapshot_blob.bin" }, "chromium");
    std::ofstream(files.parent_path() / "metadata") << "[Application]\ncommand=/app/chromium/chromium\n";
    const processes::Sandboxes sandboxes { (root / "snap").string(), { (root / "flatpak").string() } };

    DesktopEntry snap;
    snap.snapName = "firefox";
    DesktopEntry flatpak;
    flatpak.flatpakID = "org.chromium.Chromium";
    DesktopEntry missing;
    missing.flatpakID = "org.example.Missing";
    EXPECT_EQ(BrowserEngine::dialectOfEntry(snap, sandboxes), BrowserDialect::gecko);
    EXPECT_EQ(BrowserEngine::dialectOfEntry(flatpak, sandboxes), BrowserDialect::chromium);
    EXPECT_EQ(BrowserEngine::dialectOfEntry(missing, sandboxes), std::nullopt);
}

TEST_F(BrowserEngineTest, EngineFilesNextToTheExecutableDecide)
{
    const auto gecko = install("gecko", { "libxul.so", "omni.ja", "application.ini" }, "web");
    const auto blink = install("blink", { "resources.pak", "icudtl.dat", "v8_context_snapshot.bin" }, "web");
    const auto half = install("half", { "resources.pak" }, "web");
    fs::create_directories(root / "bin");
    fs::create_symlink(gecko, root / "bin" / "gecko-link");

    EXPECT_EQ(BrowserEngine::dialectOfProgram(gecko.string()), BrowserDialect::gecko);
    EXPECT_EQ(BrowserEngine::dialectOfProgram(blink.string()), BrowserDialect::chromium);
    EXPECT_EQ(BrowserEngine::dialectOfProgram(half.string()), std::nullopt);
    EXPECT_EQ(BrowserEngine::dialectOfProgram((root / "bin" / "gecko-link").string()), BrowserDialect::gecko);
    EXPECT_EQ(BrowserEngine::dialectOfProgram((root / "missing").string()), std::nullopt);

    // A launcher script is followed to the directory it names, with its variables expanded.
    const auto launcher = script("launcher", "#!/bin/sh\nAPP=blink\nLIBDIR=" + root.string() + "/$APP\nexec $LIBDIR/web \"$@\"\n");
    EXPECT_EQ(BrowserEngine::dialectOfProgram(launcher.string()), BrowserDialect::chromium);
    const auto plain = script("plain", "#!/bin/sh\nexec /bin/true\n");
    EXPECT_EQ(BrowserEngine::dialectOfProgram(plain.string()), std::nullopt);
}

TEST_F(BrowserEngineTest, StandInDefinitionDeclaresTheDialectsCodes)
{
    for (const auto dialect : BrowserDialects::all) {
        SCOPED_TRACE(static_cast<int>(dialect));
        EXPECT_EQ(BrowserDialects::of(BrowserEngine::scriptingDefinitionFor(dialect)), dialect);
    }
    const auto gecko = install("gecko", { "libxul.so", "omni.ja" }, "web");
    const auto definition = BrowserEngine::scriptingDefinition(gecko.string());
    ASSERT_TRUE(definition);
    EXPECT_EQ(BrowserDialects::of(*definition), BrowserDialect::gecko);
}

TEST(InstalledBrowserEngineTest, DebianBrowsersAreRecognised)
{
    if (fs::exists("/usr/bin/firefox-esr")) {
        EXPECT_EQ(BrowserEngine::dialectOfProgram("firefox-esr"), BrowserDialect::gecko);
    }
    if (fs::exists("/usr/bin/chromium")) {
        EXPECT_EQ(BrowserEngine::dialectOfProgram("chromium"), BrowserDialect::chromium);
    }
    EXPECT_EQ(BrowserEngine::dialectOfProgram("sh"), std::nullopt);
}

TEST(TabRequestTest, OnlyTheTabReadingEventIsUnderstood)
{
    const auto gecko = LinuxEventTransport::parse(BrowserReader::request(BrowserDialect::gecko, 77));
    ASSERT_TRUE(gecko);
    EXPECT_FALSE(gecko->chromium);
    EXPECT_EQ(gecko->processID, 77);
    const auto chromium = LinuxEventTransport::parse(BrowserReader::request(BrowserDialect::chromium, 78));
    ASSERT_TRUE(chromium);
    EXPECT_TRUE(chromium->chromium);

    auto otherWindow = BrowserReader::request(BrowserDialect::gecko, 77);
    auto direct = *otherWindow.paramDescriptorForKeyword(codes::directObject);
    auto tab = *direct.descriptorForKeyword(codes::container);
    auto window = *tab.descriptorForKeyword(codes::container);
    window.setDescriptor(codes::keyData, EventDescriptor::int32(2));
    tab.setDescriptor(codes::container, window);
    direct.setDescriptor(codes::container, tab);
    otherWindow.setParamDescriptor(codes::directObject, direct);
    EXPECT_FALSE(LinuxEventTransport::parse(otherWindow));

    auto mixed = BrowserReader::request(BrowserDialect::gecko, 77);
    auto mixedDirect = *mixed.paramDescriptorForKeyword(codes::directObject);
    mixedDirect.setDescriptor(codes::keyData, EventDescriptor::typeCode(BrowserDialects::urlPropertyCode(BrowserDialect::chromium)));
    mixed.setParamDescriptor(codes::directObject, mixedDirect);
    EXPECT_FALSE(LinuxEventTransport::parse(mixed));

    EXPECT_FALSE(LinuxEventTransport::parse(EventDescriptor::appleEvent(codes::coreSuite, fourCharCode("setd"),
                                                                         EventDescriptor::processIdentifier(1), -1, 0)));
}

} // namespace
} // namespace balcora
