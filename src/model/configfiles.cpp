// The configuration files of one run (see configfiles.h).
#include "model/configfiles.h"

namespace keldrun {

void ConfigFiles::read(std::string_view name, std::string contents, bool keepContents) {
    ConfigFileRead file;
    file.name = std::string(name);
    if (keepContents) file.contents = std::move(contents);
    file.contentsKept = keepContents;
    // The index is taken before the push, so it names the slot the record is about to fill. A name
    // read twice adds a second record, but emplace keeps the first index, so find() still returns
    // the first.
    byName_.emplace(file.name, read_.size());
    read_.push_back(std::move(file));
}

const ConfigFileRead* ConfigFiles::find(std::string_view name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &read_[found->second];
}

void ConfigFiles::releaseContents(std::string_view name) {
    const auto found = byName_.find(name);
    if (found == byName_.end()) return;
    ConfigFileRead& file = read_[found->second];
    // Swapping with an empty string gives the memory back; clear() could keep the capacity.
    std::string().swap(file.contents);
    file.contentsReleased = true;
}

}  // namespace keldrun
