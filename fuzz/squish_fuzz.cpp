// libFuzzer target: the Squish base reader and its changes on damaged bases.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return keldrun::fuzz::squishEntry(data, size);
}
