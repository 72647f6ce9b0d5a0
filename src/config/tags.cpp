#include "config/tags.h"

#include "config/syntax.h"
#include "model/text.h"

namespace keldrun {

bool carriableTag(std::string_view tag) {
    if (tag.empty() || tag.size() > maxTagLength) return false;
    for (char c : tag)
        if (isConfigBlank(c) || c == '"' || c == ';' || c == '%' || c == '*' || c == '?')
            return false;
    return true;
}

std::string shownTag(std::string_view tag) {
    std::string shown(tag);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return shown;
}

bool isAreaMask(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool matchesMask(std::string_view tag, std::string_view mask) {
    // Greedy walk; on a mismatch after a "*", that star takes one character
    // more and the walk goes on from there. Only the last star needs to be
    // retried: whatever an earlier one could take, the later one takes too.
    std::size_t t = 0, m = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < tag.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            resume = t;
        } else if (m < mask.size() && (mask[m] == '?' || lowerAscii(mask[m]) == lowerAscii(tag[t]))) {
            ++t;
            ++m;
        } else if (star != std::string_view::npos) {
            m = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace keldrun
