// Value forms of configuration arguments.
#include "config/values.h"

#include "config/syntax.h"

namespace keldrun {

// A quote counts only as the first character: "My Board" in quotes gives both words, without them
// just My. If the closing quote is missing, everything after the opening one is taken.
std::string nameText(std::string_view arguments) {
    if (!arguments.empty() && arguments.front() == '"') {
        std::string_view rest = arguments.substr(1);
        std::size_t close = rest.find('"');
        return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
    }
    return std::string(firstWord(arguments));
}

// Every word is followed by one blank, the last one too, so "a   b" becomes "a b ". That final
// blank is why one byte more is reserved.
std::string joinedText(std::string_view arguments) {
    std::string joined;
    joined.reserve(arguments.size() + 1);
    forEachWord(arguments, [&](std::string_view word) {
        joined.append(word);
        joined.push_back(' ');
    });
    return joined;
}

std::string folderForm(std::string_view arguments) {
    std::string folder(firstWord(arguments));
    if (folder.empty()) return folder;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder;
    // "C:\MAIL" gets a backslash; "mail" and mixed forms such as "C:\MAIL/in" get a slash.
    bool backslashOnly = folder.find('\\') != std::string::npos &&
                         folder.find('/') == std::string::npos;
    folder.push_back(backslashOnly ? '\\' : '/');
    return folder;
}

std::optional<std::string> takeQuotedPart(std::string& text) {
    std::size_t open = text.find('"');
    if (open == std::string::npos) return std::nullopt;
    std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) {
        // An unclosed quote still changes the text: everything from the quote on is dropped,
        // though nothing is returned.
        text.erase(open);
        return std::nullopt;
    }
    std::string quoted = text.substr(open + 1, close - open - 1);
    // Blanks on both sides stay, so cutting "x" out of a "x" b leaves two between a and b.
    text.erase(open, close - open + 1);
    return quoted;
}

// Only one separator is removed: "a//" becomes "a/".
std::string squishPath(std::string_view word) {
    if (!word.empty() && (word.back() == '/' || word.back() == '\\')) word.remove_suffix(1);
    return std::string(word);
}

}  // namespace keldrun
