// libFuzzer target: the uplinks' area lists and the lists DESCRIBE reads.
#include "config_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return keldrun::fuzz::areaListEntry(data, size);
}
