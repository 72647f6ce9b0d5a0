// The configuration line syntax: split, physical lines, readConfigLine.
#include <gtest/gtest.h>

#include "config/syntax.h"
#include "config/values.h"

namespace keldrun {
namespace {

// Takes configuration text apart in steps and checks each step against fixed results.
// splitConfigLine cuts one line into keyword, arguments and comment; LineReader cuts a buffer into
// physical lines; readConfigLine draws on such a reader and hands out the next line that has a
// keyword. The last two tests cover the helpers that turn argument text into names, folders and
// quoted descriptions. Parts are compared as text and also by position, because the positions
// allow one part of a line to be replaced while the rest stays as it was.
struct SplitCase {
    const char* line;
    const char* keyword;    // nullptr = absent
    const char* arguments;
    const char* comment;
};

TEST(SplitConfigLine, Table) {
    const SplitCase cases[] = {
        {"", nullptr, nullptr, nullptr},
        {"   \t ", nullptr, nullptr, nullptr},
        {"; only a comment", nullptr, nullptr, "; only a comment"},
        {"  % percent too  ", nullptr, nullptr, "% percent too"},
        {"ALWAYSINTL", "ALWAYSINTL", nullptr, nullptr},
        {"  alwaysintl   ", "alwaysintl", nullptr, nullptr},
        {"ADDRESS 2:240/1", "ADDRESS", "2:240/1", nullptr},
        {"ADDRESS\t 2:240/1 \t ; main", "ADDRESS", "2:240/1", "; main"},
        // No escape: a ";" between quotes starts the comment all the same.
        {"DEFAULTAREADESCR \"Fragen; Antworten\"", "DEFAULTAREADESCR", "\"Fragen",
         "; Antworten\""},
        {"KEY%comment", "KEY", nullptr, "%comment"},
        // Everything from Ctrl-Z on is ignored, a comment after it as well.
        {"ECHOAREA A B\x1a; gone", "ECHOAREA", "A B", nullptr},
        {"\x1a" "ECHOAREA A", nullptr, nullptr, nullptr},
        // Control bytes are blanks; bytes from 128 up are ordinary.
        {"KEY\x01\x02value\x7f", "KEY", "value\x7f", nullptr},
        {"NAME \x84\x94\x81 x\r", "NAME", "\x84\x94\x81 x", nullptr},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        SplitLine parts = splitConfigLine(c.line);
        // Presence and text are checked apart: an absent part must also compare equal to an empty
        // string, so code that looks at the text alone needs no test beforehand.
        EXPECT_EQ(parts.hasKeyword(), c.keyword != nullptr);
        EXPECT_EQ(parts.keyword, c.keyword ? c.keyword : "");
        EXPECT_EQ(parts.hasArguments(), c.arguments != nullptr);
        EXPECT_EQ(parts.arguments, c.arguments ? c.arguments : "");
        EXPECT_EQ(parts.hasComment(), c.comment != nullptr);
        EXPECT_EQ(parts.comment, c.comment ? c.comment : "");
    }
}

TEST(SplitConfigLine, PositionsRebuildTheLine) {
    std::string line = "  ECHOAREA   OS2.GER  A  ; keep me  ";
    SplitLine parts = splitConfigLine(line);
    // The keyword starts at 2, after the indentation, and the arguments at 13, after three blanks.
    // The two blanks inside the arguments belong to them; those around them do not.
    EXPECT_EQ(line.substr(parts.keywordPos, parts.keyword.size()), "ECHOAREA");
    EXPECT_EQ(line.substr(parts.argumentsPos, parts.arguments.size()), "OS2.GER  A");
    EXPECT_EQ(line.substr(parts.commentPos, parts.comment.size()), "; keep me");
    // An edit done the way the positions permit: the first 13 bytes stay, new arguments follow,
    // and the comment is put back behind them.
    EXPECT_EQ(line.substr(0, parts.argumentsPos) + "NEW.TAG B " + std::string(parts.comment),
              "  ECHOAREA   NEW.TAG B ; keep me");
    // The comment ends at 34, but textEnd is 36, the whole length: trailing blanks are trimmed
    // from the parts, not from the text. No Ctrl-Z cuts this line short.
    EXPECT_EQ(parts.textEnd, line.size());
}

TEST(LineReader, HandsOutEveryByteOnceWithLineEnds) {
    std::string long_line(100000, 'x');
    // One buffer with every line end in question: CRLF, a bare LF, an empty line, a lone CR and a
    // last line without an end. The 100000 bytes show that a line is not cut at some buffer size.
    std::string buffer = "A 1\r\nB 2\n\r\nC\r" + long_line + "\nlast";
    LineReader reader(buffer);
    PhysicalLine line;
    std::string rebuilt;
    std::vector<std::string> texts, ends;
    while (reader.next(line)) {
        rebuilt += std::string(line.text) + std::string(line.lineEnd);
        texts.emplace_back(line.text);
        ends.emplace_back(line.lineEnd);
        // The text was added just before, so the first line must carry number 1.
        EXPECT_EQ(line.number, texts.size());
    }
    EXPECT_EQ(rebuilt, buffer);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], "B 2");
    EXPECT_EQ(ends[1], "\n");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(ends[2], "\r\n");
    // A lone carriage return stays in the line; it counts as a blank there.
    EXPECT_EQ(texts[3], "C\r" + long_line);
    EXPECT_EQ(texts[4], "last");
    EXPECT_EQ(ends[4], "");
}

TEST(ReadConfigLine, SkipsLinesWithoutKeywordAndGivesKinds) {
    // Six physical lines, of which just the third and the fifth have a keyword. The comment, the
    // empty line and the blank line must be passed over without ending the loop of a caller.
    std::string buffer = "; head\r\n\r\n  echoarea  X  A ; c\r\n   \r\nNewAreaPlace\r\n% tail";
    LineReader reader(buffer);
    ConfigLine entry;
    ASSERT_EQ(readConfigLine(reader, entry), LineKind::KeywordWithArguments);
    EXPECT_EQ(entry.upperKeyword, "ECHOAREA");
    EXPECT_EQ(entry.keyword, "echoarea");
    EXPECT_EQ(entry.arguments, "X  A");
    // Skipped lines count too, so a message can name the line as an editor shows it.
    EXPECT_EQ(entry.line.number, 3u);
    ASSERT_EQ(readConfigLine(reader, entry), LineKind::KeywordAlone);
    EXPECT_EQ(entry.upperKeyword, "NEWAREAPLACE");
    EXPECT_EQ(entry.line.number, 5u);
    EXPECT_EQ(readConfigLine(reader, entry), LineKind::End);
}

TEST(ValueForms, Table) {
    EXPECT_EQ(nameText("\"Fido Sysop\" rest"), "Fido Sysop");
    EXPECT_EQ(nameText("\"open to the end"), "open to the end");
    EXPECT_EQ(nameText("Robot second"), "Robot");
    // One blank follows each word, the last one included, whatever blanks or tabs stood between
    // them.
    EXPECT_EQ(joinedText("squish   rescan"), "squish rescan ");
    EXPECT_EQ(joinedText("-$\t -0"), "-$ -0 ");
    // Folder names keep their case; the separator follows the text's own.
    EXPECT_EQ(folderForm("c:\\mail\\net"), "c:\\mail\\net\\");
    EXPECT_EQ(folderForm("C:\\MAIL\\NET\\"), "C:\\MAIL\\NET\\");
    EXPECT_EQ(folderForm("/var/spool/Net"), "/var/spool/Net/");
    EXPECT_EQ(folderForm("netmail"), "netmail/");
    EXPECT_EQ(folderForm("mixed\\and/slash"), "mixed\\and/slash/");
    EXPECT_EQ(folderForm("ends/"), "ends/");
    // The reverse of folderForm: a trailing separator of either kind is dropped, and a path
    // without one stays as it is.
    EXPECT_EQ(squishPath("d:\\msgs\\os2ger\\"), "d:\\msgs\\os2ger");
    EXPECT_EQ(squishPath("msgbase/Os2Ger/"), "msgbase/Os2Ger");
    EXPECT_EQ(squishPath("msgbase/Os2Ger"), "msgbase/Os2Ger");
}

TEST(ValueForms, QuotedPartIsCutOut) {
    std::string text = "OS2.GER A \"OS/2 deutsch\"+R 5";
    EXPECT_EQ(takeQuotedPart(text), "OS/2 deutsch");
    // Nothing is put in place of the quoted part, so "A " and "+R 5" now meet directly.
    EXPECT_EQ(text, "OS2.GER A +R 5");
    text = "OS2.GER A \"never closed +R";
    EXPECT_EQ(takeQuotedPart(text), std::nullopt);
    // Without a closing quote there is no value, yet the text from the quote on is still removed,
    // the +R with it.
    EXPECT_EQ(text, "OS2.GER A ");
    text = "OS2.GER A";
    EXPECT_EQ(takeQuotedPart(text), std::nullopt);
    EXPECT_EQ(text, "OS2.GER A");
}

}  // namespace
}  // namespace keldrun
