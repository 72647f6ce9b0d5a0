// The message catalogue: code page 437 bytes, the working size, the few texts
// whose exact bytes other programs and sysops see.
#include <gtest/gtest.h>

#include <string>

#include "model/catalog.h"

namespace keldrun {
namespace {

TEST(Catalog, TextsAreCodePage437WithinTheWorkingSize) {
    int count = 0, added = 0;
    for (int n = 0; n < 600; ++n) {
        const std::string_view text = catalogText(static_cast<Text>(n));
        if (text.empty()) continue;
        // The traditional texts keep their numbers 256 to 431; the added ones
        // follow them without a gap.
        if (n > 431) {
            EXPECT_EQ(n, 432 + added) << n;
            ++added;
        } else {
            ++count;
            EXPECT_GE(n, 256);
        }
        EXPECT_LE(text.size(), 254u) << n;
        // A UTF-8 umlaut (0xC3 lead byte) pasted into the table would reach
        // logs and mail as two wrong characters.
        EXPECT_EQ(text.find('\xC3'), std::string_view::npos) << n;
    }
    EXPECT_EQ(count, 161);
    EXPECT_EQ(added, 71);
    EXPECT_TRUE(catalogText(static_cast<Text>(266)).empty());
    EXPECT_TRUE(catalogText(static_cast<Text>(431)).empty());
}

TEST(Catalog, ExactBytes) {
    EXPECT_EQ(catalogText(Text::CannotOpenFile), "Fehler: Kann Datei nicht \x94" "ffnen, ");
    EXPECT_EQ(catalogText(Text::CheckingConfig), "\x9A" "berpr\x81" "fe Konfiguration");
    EXPECT_EQ(catalogText(Text::GlobalChange), "Globale \x8E" "nderung");
    EXPECT_EQ(catalogText(Text::HelpUsage), "\nAufruf : KELDRUN Kommando Parameter");
    EXPECT_EQ(catalogText(Text::ListLegend), "\r * linked\r # passive\r ~ read-only");
    EXPECT_EQ(catalogText(Text::CommandHelpCreate),
              "Kommando CREATE: Area erstellen\n"
              "KELDRUN CREATE AREATAG UPLINK \"Beschreibung\"\n"
              "KELDRUN CREATE OS2.GER 2:240/5 \"Beschreibung\"");
    EXPECT_EQ(catalogText(Text::CannotOpenFile, "KELDRUN.CFG"),
              "Fehler: Kann Datei nicht \x94" "ffnen, KELDRUN.CFG");
    EXPECT_EQ(versionText(), "2.03");
}

}  // namespace
}  // namespace keldrun
