// The configuration line syntax: physical lines and their split.
#include "config/syntax.h"

#include "model/text.h"

namespace keldrun {

// A line feed at the very end starts no further line, and an empty buffer yields none. "a\r\nb"
// gives "a" with "\r\n", then "b" with an empty line end.
bool LineReader::next(PhysicalLine& line) {
    if (position_ >= buffer_.size()) return false;
    std::size_t end = buffer_.find('\n', position_);
    std::size_t textEnd;
    std::size_t next;
    if (end == std::string_view::npos) {
        textEnd = buffer_.size();
        next = buffer_.size();
    } else {
        textEnd = end;
        next = end + 1;
        // The first test keeps the look back inside this line; for an empty first line it would
        // index before the buffer. Just one carriage return is taken: a second stays in the text,
        // where it counts as a blank.
        if (textEnd > position_ && buffer_[textEnd - 1] == '\r') --textEnd;
    }
    line.text = buffer_.substr(position_, textEnd - position_);
    line.lineEnd = buffer_.substr(textEnd, next - textEnd);
    line.number = ++number_;
    position_ = next;
    return true;
}

SplitLine splitConfigLine(std::string_view line) {
    SplitLine parts;
    std::size_t end = line.find('\x1a');
    if (end == std::string_view::npos) end = line.size();
    parts.textEnd = end;
    std::string_view text = line.substr(0, end);

    // Two searches for one character each: find_first_of(";%") would ask
    // memchr once per character of the line.
    std::size_t commentPos = text.find(';');
    // The search covers only what precedes the ";", so a hit is the earlier of the two and wins.
    // Without a ";" the substr takes the whole text.
    const std::size_t percent = text.substr(0, commentPos).find('%');
    if (percent != std::string_view::npos) commentPos = percent;
    std::size_t bodyEnd = commentPos == std::string_view::npos ? text.size() : commentPos;
    if (commentPos != std::string_view::npos) {
        // The bound commentPos + 1 keeps the comment character itself, so a bare ";" still yields
        // a one-character comment.
        std::size_t commentEnd = text.size();
        while (commentEnd > commentPos + 1 && isConfigBlank(text[commentEnd - 1])) --commentEnd;
        parts.commentPos = commentPos;
        parts.comment = text.substr(commentPos, commentEnd - commentPos);
    }

    std::size_t i = 0;
    while (i < bodyEnd && isConfigBlank(text[i])) ++i;
    // A blank or comment-only line leaves here without a keyword, but its comment and textEnd are
    // already filled in.
    if (i == bodyEnd) return parts;
    std::size_t keywordStart = i;
    while (i < bodyEnd && !isConfigBlank(text[i])) ++i;
    parts.keywordPos = keywordStart;
    parts.keyword = text.substr(keywordStart, i - keywordStart);

    while (i < bodyEnd && isConfigBlank(text[i])) ++i;
    // "EchoArea  X.Y  -$ ; note" gives keywordPos 0, argumentsPos 10, arguments "X.Y  -$" with the
    // inner blanks kept, and commentPos 18.
    std::size_t argumentsEnd = bodyEnd;
    while (argumentsEnd > i && isConfigBlank(text[argumentsEnd - 1])) --argumentsEnd;
    if (argumentsEnd > i) {
        parts.argumentsPos = i;
        parts.arguments = text.substr(i, argumentsEnd - i);
    }
    return parts;
}

// Skipped lines still count in entry.line.number. Except for upperKeyword, the texts in entry are
// views into the reader's buffer.
LineKind readConfigLine(LineReader& lines, ConfigLine& entry) {
    PhysicalLine line;
    while (lines.next(line)) {
        SplitLine parts = splitConfigLine(line.text);
        if (!parts.hasKeyword()) continue;
        entry.keyword = parts.keyword;
        assignUpper(entry.upperKeyword, parts.keyword);
        entry.arguments = parts.arguments;
        entry.comment = parts.comment;
        entry.line = line;
        entry.kind = parts.hasArguments() ? LineKind::KeywordWithArguments : LineKind::KeywordAlone;
        return entry.kind;
    }
    // Clears the previous line's values, so that none of them survives the end of the buffer.
    entry = ConfigLine{};
    return LineKind::End;
}

// Quotes and comment characters are ordinary here, so callers pass arguments that splitConfigLine
// has already cut.
std::string_view firstWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isConfigBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isConfigBlank(text[i])) ++i;
    return text.substr(start, i - start);
}

std::string_view trimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isConfigBlank(text[b])) ++b;
    while (e > b && isConfigBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

}  // namespace keldrun
