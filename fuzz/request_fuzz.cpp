// libFuzzer target: one request mail answered by the request robot of a fixed hub.
#include "request_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return keldrun::fuzz::requestEntry(data, size);
}
