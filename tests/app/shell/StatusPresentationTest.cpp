#include "app/shell/StatusPresentation.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

struct Case {
    const char* name;
    StatusFigures figures;
    const char* title;
    StatusTint tint;
    const char* toolTip;
};

const Case cases[] = {
    { "three quarters production", { 45 * 60, 15 * 60, 0, false }, "↑ 75/25", StatusTint::green,
      "balcora · Produção 75% · Consumo 25% · 1:00:00 · Clique direito para Ajustes" },
    { "nothing classified, paused", { 0, 0, 0, true }, "Ⅱ —/—", StatusTint::secondary,
      "balcora · Sem dados classificados · 0:00 · Pausado · Clique direito para Ajustes" },
    { "nothing classified, running", { 0, 0, 0, false }, "↑ —/—", StatusTint::secondary,
      "balcora · Sem dados classificados · 0:00 · Clique direito para Ajustes" },
    { "exactly half is still up and green", { 600, 600, 0, false }, "↑ 50/50", StatusTint::green,
      "balcora · Produção 50% · Consumo 50% · 20:00 · Clique direito para Ajustes" },
    { "mostly consumption", { 300, 900, 0, false }, "↓ 25/75", StatusTint::red,
      "balcora · Produção 25% · Consumo 75% · 20:00 · Clique direito para Ajustes" },
    { "paused with shares keeps the shares, greys the symbol", { 45 * 60, 15 * 60, 0, true }, "Ⅱ 75/25",
      StatusTint::secondary, "balcora · Produção 75% · Consumo 25% · 1:00:00 · Pausado · Clique direito para Ajustes" },
    { "only pending time counts in the duration, not the shares", { 0, 0, 90, false }, "↑ —/—", StatusTint::secondary,
      "balcora · Sem dados classificados · 1:30 · Clique direito para Ajustes" },
    { "pending time joins the duration", { 60, 60, 60, false }, "↑ 50/50", StatusTint::green,
      "balcora · Produção 50% · Consumo 50% · 3:00 · Clique direito para Ajustes" },
    // printf rounds 12.5 to even and 87.5 to even: the shares need not add up to 100.
    { "shares rounded each on its own", { 1, 7, 0, false }, "↓ 12/88", StatusTint::red,
      "balcora · Produção 12% · Consumo 88% · 0:08 · Clique direito para Ajustes" },
    { "a sliver of production below half", { 499, 501, 0, false }, "↓ 50/50", StatusTint::red,
      "balcora · Produção 50% · Consumo 50% · 16:40 · Clique direito para Ajustes" },
};

TEST(StatusPresentation, TitleColourAndToolTipFollowTheFigures)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presentation = statusPresentation(c.figures);
        EXPECT_EQ(presentation.title(), c.title);
        EXPECT_EQ(presentation.tint, c.tint);
        EXPECT_EQ(presentation.toolTip, c.toolTip);
    }
}

TEST(StatusPresentation, GuideIsAsWideAsTheWidestTitle)
{
    // Monospaced labels: the guide needs as many characters as the longest title.
    const auto length = [](const std::string& text) {
        std::size_t characters = 0;
        for (const unsigned char c : text)
            characters += (c & 0xC0) != 0x80;
        return characters;
    };
    EXPECT_EQ(length(titleGuide()), length(statusPresentation({ 1000, 1, 0, false }).title()));
    EXPECT_EQ(length(titleGuide()), length(statusPresentation({ 45, 55, 0, false }).title()));
}

} // namespace
} // namespace balcora
