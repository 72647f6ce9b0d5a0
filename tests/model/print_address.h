// Readable test failures for addresses.
#pragma once

#include <ostream>

#include "model/address.h"

namespace keldrun {

inline void PrintTo(const NetAddress& address, std::ostream* os) {
    *os << address.zone << ':' << address.net << '/' << address.node << '.' << address.point;
}

}  // namespace keldrun
