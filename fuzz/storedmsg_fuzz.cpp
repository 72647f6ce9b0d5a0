// libFuzzer target: the *.MSG reader.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return keldrun::fuzz::storedMsgEntry(data, size);
}
