// The shared helpers of the request commands (see request.h).
#include "robot/request.h"

#include "areas/operations.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/text.h"

namespace keldrun {
namespace {

// Without the cast, a platform with signed char would see bytes from 128 up as negative, and an
// umlaut would count as a blank and split a word.
bool isBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string removeChar(std::string_view text, char c) {
    std::string result;
    result.reserve(text.size());
    for (char x : text)
        if (x != c) result.push_back(x);
    return result;
}

std::size_t skipBlanks(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!isBlankByte(text[i])) return i;
    return std::string_view::npos;
}

// The result is a view into text, so it is valid only as long as the caller's buffer.
std::string_view trimTrailingBlanks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isBlankByte(text[end - 1])) --end;
    return text.substr(0, end);
}

// The words are views into text, which must outlive them. With separators "-/", " -L/Q" gives "L"
// and "Q".
std::vector<std::string_view> splitWords(std::string_view text, std::string_view separators) {
    auto separates = [&](char c) {
        return isBlankByte(c) || separators.find(c) != std::string_view::npos;
    };
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separates(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !separates(text[i])) ++i;
        // After trailing separators i equals start. Skipping that case keeps every word non-empty,
        // which runSubjectSwitches relies on when it reads word[0].
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool startsWithNoCase(std::string_view text, std::string_view keyword) {
    return text.size() >= keyword.size() && equalNoCase(text.substr(0, keyword.size()), keyword);
}

// The settings are const but the area returned is not: killRequest and renameRequest change the
// list's area through this pointer.
AreaDef* findManagedEcho(const Settings& settings, std::string_view tag) {
    AreaDef* area = nullptr;
    settings.areas.findArea(tag, Managed | Echo, &area);
    return area;
}

AreaDef* findOrAnswerMissing(const Settings& settings, Reply& reply, std::string_view tag) {
    AreaDef* area = findManagedEcho(settings, tag);
    // The reply line is written here, so a caller just returns on nullptr.
    if (!area) reportLine(reply, areaLine(tag, catalogText(Text::AreaNotPresent)));
    return area;
}

bool nodeHasFlag(const Settings& settings, const NodeDef& node, char letter) {
    return isNodeFlagOn(node.nodeFlags, letter, settings.defaultNodeFlags);
}

}  // namespace keldrun
