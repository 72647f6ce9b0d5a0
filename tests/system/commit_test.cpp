// The end of a run is one commit: a run whose files cannot all be written
// changes nothing at all, tells no node anything and leaves every request for
// the next run, which then answers them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "mailbox.h"

namespace keldrun::systest {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file of the mail system with its bytes, the run's log aside.
std::map<std::string, std::string> everything(const MailSystem& system) {
    std::map<std::string, std::string> files;
    for (const std::string& name : system.listFiles())
        if (name != "KELDRUN.LOG" && !name.starts_with("tmp/"))
            files[name] = system.readFile(name);
    return files;
}

const std::string nothingSent =
    "Fehler: Konfiguration nicht gesichert, keine Mail geschrieben, Anfragen bleiben liegen\n";

TEST(Commit, AFailedWriteBackSendsNoMailAndTheNextRunAnswersEveryRequest) {
    struct Case {
        const char* name;
        const char* folder;                     // a folder where a file must go
        std::optional<unsigned long> limit;     // file size limit in bytes
        std::string report;
    } cases[] = {
        {"file size limit of one block", nullptr, 1024, "File too large\n"},
        {"SQUISH.OLD is a folder", "SQUISH.OLD", std::nullopt, "SQUISH.OLD"},
        {"KELDRUN.OLD is a folder", "KELDRUN.OLD", std::nullopt, "KELDRUN.OLD"},
        {"the temporary OLDAREAS.$$$ is a folder", "OLDAREAS.$$$/x", std::nullopt,
         "OLDAREAS.$$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        copyExample(system);
        if (c.folder) system.makeDir(c.folder);
        const auto before = everything(system);
        ASSERT_EQ(system.listFiles("netmail"),
                  (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));

        RunOptions options;
        options.fileSizeLimit = c.limit;
        const RunResult r = system.run({"SCAN"}, options);
        EXPECT_EQ(r.exitCode, 6) << r.out;
        EXPECT_TRUE(contains(r.out, c.report)) << r.out;
        EXPECT_TRUE(contains(r.out, nothingSent)) << r.out;
        EXPECT_FALSE(contains(r.out, "Netmail gesendet")) << r.out;
        // Not a byte changed: configuration, requests (not even marked
        // received), message bases; no temporary file is left.
        EXPECT_EQ(everything(system), before);

        if (c.folder)
            std::filesystem::remove_all(system.path(*std::filesystem::path(c.folder).begin()));
        const RunResult next = system.run({"SCAN"});
        EXPECT_EQ(next.exitCode, 16) << next.out;
        int replies = 0;
        for (const Mail& mail : readMails(system, "netmail")) {
            EXPECT_TRUE(mail.header.attr & MsgLocal) << "a request left";
            replies += mail.header.subjectText() == "Antwort auf Anfrage";
        }
        EXPECT_EQ(replies, 4);
        EXPECT_NE(system.readFile("SQUISH.CFG"), before.at("SQUISH.CFG"));
    }
}

TEST(Commit, AnAreaRemovedByARunThatCannotWriteKeepsItsBaseAndNobodyIsTold) {
    MailSystem system;
    copyExample(system);
    system.writeFile("msgbase/testger/2.msg", std::string(200, 'x'));
    system.writeFile("DELETED.LOG", "");
    system.makeDir("SQUISH.OLD");
    const auto before = everything(system);

    const RunResult r = system.run({"KILL", "TEST.GER"});
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_TRUE(contains(r.out, nothingSent)) << r.out;
    // The area is still in both files and out of the old areas file, its
    // messages are there, and the uplink got no "-TEST.GER".
    EXPECT_EQ(everything(system), before);

    std::filesystem::remove(system.path("SQUISH.OLD"));
    const RunResult next = system.run({"KILL", "TEST.GER"});
    EXPECT_EQ(next.exitCode, 16) << next.out;
    EXPECT_FALSE(system.exists("msgbase/testger/2.msg"));
    EXPECT_FALSE(contains(system.readFile("SQUISH.CFG"), "TEST.GER"));
}

}  // namespace
}  // namespace keldrun::systest
