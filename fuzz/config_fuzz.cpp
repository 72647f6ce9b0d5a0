// libFuzzer target: the configuration readers and writers on a whole mail system.
#include "config_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return keldrun::fuzz::configEntry(data, size);
}
