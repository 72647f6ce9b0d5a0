// How long a file name may be in a folder: the long-name test of area creation
// (on OS/2 the question whether the drive is HPFS).
#pragma once

#include <string>

namespace keldrun {

// The longest file name the folder (or, when it does not exist yet, its
// nearest existing parent) allows, as pathconf(_PC_NAME_MAX) gives it; 0 when
// no folder of the path can be asked. Both "/" and "\" separate components.
long maxNameLength(const std::string& folder);

}  // namespace keldrun
