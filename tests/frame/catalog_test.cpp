// The message catalogue: code page 437 bytes, the working size, the few texts
// whose exact bytes other programs and sysops see.
#include <gtest/gtest.h>

#include <string>

#include "model/catalog.h"

namespace keldrun {
namespace {

TEST(Catalog, TextsAreCodePage437WithinTheWorkingSize) {
    int count = 0;
    for (int n = 0; n < 500; ++n) {
        const std::string_view text = catalogText(n);
        if (text.empty()) continue;
        ++count;
        EXPECT_GE(n, 256);
        EXPECT_LE(n, 442);
        EXPECT_LE(text.size(), 254u) << n;
        // A UTF-8 umlaut (0xC3 lead byte) pasted into the table would reach
        // logs and mail as two wrong characters.
        EXPECT_EQ(text.find('\xC3'), std::string_view::npos) << n;
    }
    EXPECT_EQ(count, 172);
    EXPECT_TRUE(catalogText(266).empty());
    EXPECT_TRUE(catalogText(431).empty());
}

TEST(Catalog, ExactBytes) {
    EXPECT_EQ(catalogText(278), "Fehler: Kann Datei nicht \x94" "ffnen, ");
    EXPECT_EQ(catalogText(280), "\x9A" "berpr\x81" "fe Konfiguration");
    EXPECT_EQ(catalogText(363), "Globale \x8E" "nderung");
    EXPECT_EQ(catalogText(384), "\nAufruf : KELDRUN Kommando Parameter");
    EXPECT_EQ(catalogText(423), "\r * linked\r # passive\r ~ read-only");
    EXPECT_EQ(catalogText(405),
              "Kommando CREATE: Area erstellen\n"
              "KELDRUN CREATE AREATAG UPLINK \"Beschreibung\"\n"
              "KELDRUN CREATE OS2.GER 2:240/5 \"Beschreibung\"");
    EXPECT_EQ(catalogText(278, "KELDRUN.CFG"), "Fehler: Kann Datei nicht \x94" "ffnen, KELDRUN.CFG");
    EXPECT_EQ(versionText(), "2.03");
}

}  // namespace
}  // namespace keldrun
