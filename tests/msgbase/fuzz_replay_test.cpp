// Replays the message base fuzz corpora (fuzz/corpus/<target>/) through the
// fuzz entry functions.
#include "../../fuzz/fuzz_entries.h"
#include "../../fuzz/replay.h"

namespace keldrun {
namespace {

TEST(FuzzCorpus, StoredMsgReader) { fuzz::replayCorpus("storedmsg", fuzz::storedMsgEntry); }
TEST(FuzzCorpus, SquishReader) { fuzz::replayCorpus("squish", fuzz::squishEntry); }

}  // namespace
}  // namespace keldrun
