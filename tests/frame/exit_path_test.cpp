// The exit path: the errorlevel line with its text, the normal-end level, and
// under /T the dump of both area lists before they are released.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/exit_path.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"

namespace keldrun {
namespace {

// Calls finishRun on a prepared RunContext and checks the process code it returns and the text it
// prints. The first test goes through the error codes with tracing off, where one errorlevel line
// is all that appears. The second fills both area lists, turns tracing on and compares the whole
// dump, then checks that the lists are empty. The finish helper captures standard output around
// the call, so both results can be compared.
NetAddress A(int zone, int net, int node, int point = 0) { return {zone, net, node, point}; }

class ExitPathTest : public testing::Test {
protected:
    // The output state is shared by the whole process, so it is reset before and after each test
    // to keep them independent.
    void SetUp() override { resetOutput(); }
    void TearDown() override { resetOutput(); }

    // Returns the captured text and hands the process code out through exitCode, which must not be
    // null.
    std::string finish(RunContext& context, int code, int* exitCode) {
        testing::internal::CaptureStdout();
        *exitCode = finishRun(context, code);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(ExitPathTest, ErrorlevelLineAndProcessCode) {
    struct Case {
        int code;
        // Takes the place of code 0 and of no other: code 0 with level 16 ends as 16 and keeps the
        // text for a run without error, while code 1 with level 16 stays 1.
        int normalExitLevel;
        int exitCode;
        std::string line;
    };
    // Codes 7 and 8 have no text of their own and share the one for an unknown error, but the
    // number is still printed and returned.
    const Case cases[] = {
        {0, 0, 0, "Errorlevel 0 : Abbruch ohne Fehler"},
        {0, 16, 16, "Errorlevel 16 : Abbruch ohne Fehler"},  // mail was written
        {1, 16, 1, "Errorlevel 1 : Fehler: Keldrun-Konfigurationsdatei nicht gefunden"},
        {2, 0, 2, "Errorlevel 2 : Fehler: Squish-Konfigurationsdatei nicht gefunden"},
        {3, 0, 3, "Errorlevel 3 : Fehler: Konfiguration nicht in Ordnung"},
        {4, 0, 4, "Errorlevel 4 : Fehler in der Kommandozeile"},
        {5, 0, 5, "Errorlevel 5 : Fehler: Kann MSGAPI.DLL nicht öffnen !"},
        {6, 0, 6, "Errorlevel 6 : Fehler beim Sichern der Konfiguration !"},
        {8, 0, 8, "Errorlevel 8 : Fehler: Unbekannter Fehler"},
        {7, 0, 7, "Errorlevel 7 : Fehler: Unbekannter Fehler"},
        {99, 0, 99, "Errorlevel 99 : Error: Can not initiate Desktop"},
    };
    for (const Case& c : cases) {
        RunContext context;
        context.run.normalExitLevel = c.normalExitLevel;
        // A value no case expects, so a code that was not set shows up as a failure.
        int exitCode = -1;
        // Only the errorlevel line without /T, after one empty line.
        EXPECT_EQ(finish(context, c.code, &exitCode), "\n" + c.line + "\n") << c.code;
        EXPECT_EQ(exitCode, c.exitCode);
    }
}

TEST_F(ExitPathTest, TraceDumpsBothAreaListsAndReleasesThem) {
    RunContext context;
    Settings& settings = context.settings;
    context.run.traceMode = true;
    settings.addresses.appendUnique(A(2, 240, 1));

    auto area = newArea();
    area->tag = "OS2.GER";
    area->path = "msgbase/os2ger";
    area->group = 'A';
    area->days = 30;
    area->flags = AreaPlusR | AreaMinusD;
    area->description = "OS/2 deutsch";
    area->squishOptions = "-$n ";
    area->uplink = A(2, 240, 5);
    // The four states spread over the lines of the dump. Active links go to "Node", and 240/10,
    // being read-only as well, also appears under "Only" with -x. 241/3 is read-only without being
    // active and stands there alone; the passive 240/20 goes to "Pass".
    area->links.insertSorted(A(2, 240, 5), Active);
    area->links.insertSorted(A(2, 240, 10), Active | ReadOnly);
    area->links.insertSorted(A(2, 241, 3), ReadOnly);
    area->links.insertSorted(A(2, 240, 20), Passive);
    settings.areas.insertArea(area);

    // Inserted second but printed first, because the list is ordered by tag. Its missing days,
    // messages and size print as 4294967295, the largest 32-bit value, and lines for flags,
    // description and links are left out.
    auto bare = newArea();  // no group, no links, own aka
    bare->tag = "BAD_MSGS";
    bare->path = "msgbase/bad";
    bare->aka = A(2, 240, 1, 7);
    settings.areas.insertArea(bare);

    auto offered = newArea();
    offered->tag = "FIDO.TEST";
    offered->path = "";
    offered->description = "Testarea";
    // Addresses are shortened against the one before: 2:240/5 and 2:240/7 print as "2:240/5 7".
    offered->links.insertSorted(A(2, 240, 5), Active);
    offered->links.insertSorted(A(2, 240, 7), Active);
    settings.availableAreas.insertArea(offered);

    int exitCode = -1;
    const std::string screen = finish(context, 0, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // The errorlevel line comes before the dump, and each list ends with its own count.
    EXPECT_EQ(screen,
              "\n"
              "Errorlevel 0 : Abbruch ohne Fehler\n"
              "Echo : BAD_MSGS msgbase/bad\n"
              "Group:   d4294967295 m4294967295 s4294967295\n"
              "AKA  : 2:240/1.7\n"
              "Echo : OS2.GER msgbase/os2ger\n"
              "Group: A d30 m4294967295 s4294967295\n"
              "Flag : +R -D \n"
              "Descr: \"OS/2 deutsch\"\n"
              "SFlag: -$n \n"
              "Link : 2:240/5\n"
              "Only : -x240/10 -x241/3 \n"
              "Node : 240/5 10 \n"
              "Pass : 2:240/20 \n"
              "2 Areas bearbeitet\n"
              "Avail: FIDO.TEST \n"
              "Desc : \"Testarea\"\n"
              "Nodes: 2:240/5 7 \n"
              "1 Areas bearbeitet\n");
    // The dump has to run before the release, since afterwards there is nothing left to print.
    EXPECT_TRUE(settings.areas.empty());
    EXPECT_TRUE(settings.availableAreas.empty());
}

}  // namespace
}  // namespace keldrun
