#include "config/tags.h"

#include "config/syntax.h"

namespace keldrun {

bool carriableTag(std::string_view tag) {
    if (tag.empty() || tag.size() > maxTagLength) return false;
    for (char c : tag)
        if (isConfigBlank(c) || c == '"' || c == ';' || c == '%') return false;
    return true;
}

std::string shownTag(std::string_view tag) {
    std::string shown(tag);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return shown;
}

}  // namespace keldrun
