// The version comes from one place, CMake's project(VERSION); everything that shows or ships it
// must agree with it.
#include "app/Version.h"
#include "app/shell/ShellFixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QXmlStreamReader>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace balcora::test {
namespace {

const std::filesystem::path sourceDir = BALCORA_SOURCE_DIR;
const std::filesystem::path metainfo = sourceDir / "data/com.corvanth.balcora.metainfo.xml";

// The upstream part of the newest entry's version: without epoch and Debian revision.
std::string changelogVersion()
{
    std::ifstream changelog(sourceDir / "debian/changelog");
    std::string first;
    std::getline(changelog, first);
    std::smatch match;
    if (!std::regex_search(first, match, std::regex(R"(^balcora \((?:\d+:)?([^)\s]+?)(?:-[^-)\s]+)?\) )")))
        return "unreadable first line: " + first;
    return match[1];
}

struct Metainfo {
    std::vector<std::string> releases;
    std::vector<std::string> screenshots;
};

Metainfo readMetainfo()
{
    QFile file(QString::fromStdString(metainfo.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Metainfo result;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("release"))
            result.releases.push_back(xml.attributes().value(QLatin1String("version")).toString().toStdString());
        else if (xml.name() == QLatin1String("image"))
            result.screenshots.push_back(xml.readElementText().toStdString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return result;
}

TEST(VersionTest, ThePackageChangelogCarriesTheProjectVersion)
{
    EXPECT_EQ(changelogVersion(), std::string(version));
}

TEST(VersionTest, TheNewestMetainfoReleaseIsTheProjectVersion)
{
    // Software centres take the first release as the newest one.
    const auto releases = readMetainfo().releases;
    ASSERT_FALSE(releases.empty());
    EXPECT_EQ(releases.front(), std::string(version));
}

TEST(VersionTest, TheProgramAnswersItWithoutADisplay)
{
    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(variable));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BALCORA_EXECUTABLE), { QStringLiteral("--version") });
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "balcora " + std::string(version) + "\n");
}

class AboutBoxTest : public ShellFixture { };

TEST_F(AboutBoxTest, ShowsTheProjectVersion)
{
    launchFinished();
    controller->mainMenu()->actions()[0]->trigger(); // "Sobre o balcora"
    ASSERT_NE(controller->aboutBox(), nullptr);
    EXPECT_EQ(controller->aboutBox()->informativeText().toStdString(), "Versão " + std::string(version));
    controller->aboutBox()->close();
}

TEST(MetainfoTest, ScreenshotsAreTheProjectsOwn)
{
    const auto screenshots = readMetainfo().screenshots;
    ASSERT_FALSE(screenshots.empty());
    for (const auto& url : screenshots) {
        SCOPED_TRACE(url);
        const auto name = std::filesystem::path(url).filename();
        EXPECT_NE(url.find("/docs/screenshots/"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(sourceDir / "docs/screenshots" / name));
    }
}

} // namespace
} // namespace balcora::test
