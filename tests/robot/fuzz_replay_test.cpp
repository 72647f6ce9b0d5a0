// Replays the fuzz corpora of the configuration files, the area lists and the
// request robot (fuzz/corpus/<target>/) through the fuzz entry functions.
#include "../../fuzz/config_entries.h"
#include "../../fuzz/replay.h"
#include "../../fuzz/request_entry.h"

namespace keldrun {
namespace {

TEST(FuzzCorpus, ConfigurationReadersAndWriters) { fuzz::replayCorpus("config", fuzz::configEntry); }
TEST(FuzzCorpus, AreaLists) { fuzz::replayCorpus("arealists", fuzz::areaListEntry); }
TEST(FuzzCorpus, RequestRobot) { fuzz::replayCorpus("request", fuzz::requestEntry); }

}  // namespace
}  // namespace keldrun
