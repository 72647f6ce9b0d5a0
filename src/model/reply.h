// The reply being built: the result lines of the request routines, in the
// order they answered, each ended by a carriage return.
//
// Whoever starts a request or a command owns its reply and hands it to every
// routine that answers: the robot builds one per request mail and sends it
// back, the console's LIST, QUERY and AVAIL build one and send it as a mail
// of their own, every other console command and the bad mail scan build one
// that nobody reads (their lines are on the screen and in the log already).
#pragma once

#include <string>
#include <string_view>

namespace keldrun {

struct Reply {
    std::string text;

    // Appending is amortised constant time: a list has a line per area.
    void add(std::string_view piece) { text.append(piece); }
    // The line and its carriage return.
    void addLine(std::string_view line) {
        text.append(line);
        text.push_back('\r');
    }
};

}  // namespace keldrun
