// The line syntax shared by every configuration-like file: the main
// configuration file and its included files, the old areas file, SQUISH.CFG and
// its included files, and the uplinks' area lists.
//
// A physical line is split into keyword, arguments and comment:
//
//   - everything from the first Ctrl-Z (byte 26) on is ignored;
//   - the first ";" or "%" anywhere starts the comment, which runs to the end of
//     the line; there is no escape, not even between double quotes;
//   - every byte below 33 (blank, tab, CR, LF, other control bytes) counts as a
//     blank; bytes from 128 up are ordinary characters;
//   - the keyword is the first run of non-blank bytes before the comment;
//   - the arguments run from the first non-blank byte after the keyword to the
//     comment, trailing blanks removed; absent when nothing is left;
//   - the comment runs from its ";" or "%" to the end of the line, trailing
//     blanks removed.
//
// Calling sequence of a reader (and of a writer that copies lines):
//
//   std::string contents = ...;              // the whole file, read once
//   LineReader lines(contents);
//   PhysicalLine line;
//   while (lines.next(line)) {               // every physical line, any length
//       SplitLine parts = splitConfigLine(line.text);
//       // copy: line.text + line.lineEnd reproduces the bytes exactly
//   }
//
// or, skipping lines without a keyword:
//
//   ConfigLine entry;
//   while (readConfigLine(lines, entry) != LineKind::End) { ... entry.upperKeyword ... }
//
// Nothing here fails: every byte sequence splits into some line. The views
// handed out point into the caller's buffer and live as long as it does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keldrun {

// Whether a byte counts as a blank in configuration lines (every code below 33).
inline bool isConfigBlank(char c) { return static_cast<unsigned char>(c) < 33; }

// One physical line of a buffer.
struct PhysicalLine {
    std::string_view text;      // the line without its line end
    std::string_view lineEnd;   // "\n" or "\r\n"; empty for a last line without one
    std::size_t number = 0;     // 1 for the first line of the buffer
};

// Hands out the physical lines of an in-memory buffer in order. A line ends at a
// line feed; a carriage return directly before it belongs to the line end. Lines
// may be of any length; text + lineEnd of all lines is exactly the buffer.
class LineReader {
public:
    explicit LineReader(std::string_view buffer) : buffer_(buffer) {}
    // The next line; false at the end of the buffer.
    bool next(PhysicalLine& line);
    // The number of the line handed out last (0 before the first).
    std::size_t lineNumber() const { return number_; }
    bool atEnd() const { return position_ >= buffer_.size(); }

private:
    std::string_view buffer_;
    std::size_t position_ = 0;
    std::size_t number_ = 0;
};

// The parts of one line. Each part is a view into the line given to
// splitConfigLine and its position there; an absent part has an empty view and
// the position npos. A writer rebuilds a line as
// line.substr(0, argumentsPos) + new arguments + " " + comment, or keeps the
// comment alone with line.substr(commentPos).
struct SplitLine {
    static constexpr std::size_t npos = std::string_view::npos;

    std::string_view keyword;     // as written (case kept)
    std::string_view arguments;   // trailing blanks removed
    std::string_view comment;     // begins with ";" or "%", trailing blanks removed
    std::size_t keywordPos = npos;
    std::size_t argumentsPos = npos;
    std::size_t commentPos = npos;
    // Where the line's text ends: the position of a Ctrl-Z, else the line's length.
    std::size_t textEnd = 0;

    bool hasKeyword() const { return keywordPos != npos; }
    bool hasArguments() const { return argumentsPos != npos; }
    bool hasComment() const { return commentPos != npos; }
};

SplitLine splitConfigLine(std::string_view line);

// What readConfigLine found.
enum class LineKind { End, KeywordAlone, KeywordWithArguments };

// A line with a keyword, as readConfigLine hands it out.
struct ConfigLine {
    LineKind kind = LineKind::End;
    std::string_view keyword;      // as written
    std::string upperKeyword;      // the keyword converted to upper case
    std::string_view arguments;    // empty for KeywordAlone
    std::string_view comment;      // empty when none (readers ignore it)
    PhysicalLine line;             // the whole physical line, for reports and copies
};

// Reads physical lines until one has a keyword and returns its kind; End at
// the end of the buffer.
LineKind readConfigLine(LineReader& lines, ConfigLine& entry);

// The first word of a text: up to the first blank (blanks in the sense above).
std::string_view firstWord(std::string_view text);
// The text without leading and trailing blanks.
std::string_view trimBlanks(std::string_view text);
// The words of a text in order, split at blanks.
template <typename F>
void forEachWord(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isConfigBlank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isConfigBlank(text[i])) ++i;
        if (i > start) f(text.substr(start, i - start));
    }
}

}  // namespace keldrun
