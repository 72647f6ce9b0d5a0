// CHANGE NODE as a sysop runs it: the question, one key from standard input
// ("j" or "J" confirm; "n", Enter, a cursor key and no input at all cancel), and
// on confirmation both configuration files rewritten with the new address in
// every place, with the count line; the parameter errors and the new
// addresses that are refused before the question. Under a real
// (pseudo-)terminal: the key is taken without Enter and without echo, and the
// terminal's mode is back afterwards, also when the run is ended by a signal
// while it waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

extern char** environ;

namespace keldrun::systest {
namespace {

// 2:240/5 is the uplink of FIDO.GER and linked to both areas, in the
// NEWAREANODES and NEWAREANOTIFYNET lists and has a node definition: six
// places. 2:240/50 is linked to OS2.GER already. 2:240/2 is an own address,
// the aka of OS2.GER and the alternate address of 2:240/10. The files stand in
// the writers' own layout, so a rewrite changes only what CHANGE changed.
const std::string hubMain =
    HubSettings()
        .add("ADDRESS", "2:240/2", "ADDRESS")
        .without("LOGLEVEL")
        .without("NETMAIL")
        .line("NEWAREANODES", "NEWAREANODES 2:240/5 10 \n")
        .line("NEWAREANOTIFYNET", "NEWAREANOTIFYNET 2:240/5 \n")
        .set("RESCANCOMMAND", "echo rescan")
        .text() +
    "NODEDEF 2:240/5.0 \n"
    "Groups: A\n"
    "Password: UPLINKPW\n"
    "Newareanodes: 2:240/10 \n"
    "END\n"
    "NODEDEF 2:240/10.0 \n"
    "Groups: A\n"
    "Password: GEHEIM\n"
    "Nodeflags: +R \n"
    "Alternate: 2:240/2\n"
    "END\n"
    "ECHOAREA FIDO.GER             A \"Fido-Technik\" #2:240/5 30 \n"
    "ECHOAREA OS2.GER              A \"OS/2 deutsch\" \n"
    "LOGLEVEL 15\n";

const std::string hubSquish =
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA FIDO.GER             msgbase/fido         -$ 2:240/5 10 \n"
    "ECHOAREA OS2.GER              msgbase/os2          -$ -p2:240/2 2:240/5 50 \n";

std::string replacedAll(std::string text, const std::string& what, const std::string& by) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    return text;
}

RunOptions withKey(const std::string& key) {
    RunOptions options;
    options.input = key;
    return options;
}

void writeHub(const MailSystem& system) {
    system.writeFiles(
        {{"KELDRUN.CFG", crlf(hubMain)}, {"SQUISH.CFG", crlf(hubSquish)}, {"OLDAREAS.CFG", ""}});
}

const std::string question =
    "Globale \xC3\x84nderung\n"
    "CHANGE NODE:\n"
    "OLD-ADR: 2:240/5\n"
    "NEW-ADR: 2:240/50\n"
    "Kommando ausf\xC3\xBChren (J/N) ?\n";

TEST(ChangeRun, JOrLowerCaseJConfirmsAndEveryPlaceTakesTheNewAddress) {
    for (const std::string key : {"j", "J", "jn"}) {
        SCOPED_TRACE("key " + key);
        MailSystem system;
        writeHub(system);
        const RunResult r =
            system.run({"change", "node", "2:240/5", "2:240/50"}, withKey(key));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(question + "[6] Eintr\xC3\xA4ge gefunden\n"), std::string::npos)
            << r.out;

        // 2:240/50 keeps its own link on OS2.GER. The node definition is
        // written where its NODEDEF block stood, under its new address.
        std::string main = replacedAll(hubMain, "NODEDEF 2:240/5.0 ", "NODEDEF 2:240/50.0 ");
        main = replacedAll(main, "2:240/5 ", "2:240/50 ");
        main = replacedAll(main, "NEWAREANODES 2:240/50 10 ", "NEWAREANODES 2:240/10 50 ");
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(main));
        EXPECT_EQ(system.readFile("SQUISH.CFG"),
                  crlf("ADDRESS 2:240/1\n"
                       "NETAREA  NETMAIL    netmail\n"
                       "ECHOAREA FIDO.GER             msgbase/fido         -$ 2:240/10 50 \n"
                       "ECHOAREA OS2.GER              msgbase/os2          -$ -p2:240/2 "
                       "2:240/50 \n"));
        EXPECT_EQ(system.readFile("KELDRUN.OLD"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.OLD"), crlf(hubSquish));
    }
}

TEST(ChangeRun, AnyOtherKeyOrNoInputCancelsWithoutAWord) {
    // n, N, Enter (CR or LF), a cursor key's escape sequence, nothing.
    for (const std::string key : {"n", "N", "\r", "\n", "\x1b[A", ""}) {
        SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run({"CHANGE", "NODE", "2:240/5", "2:240/50"}, withKey(key));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(question + "\nErrorlevel 0 : Abbruch ohne Fehler\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
        EXPECT_FALSE(system.exists("KELDRUN.OLD"));
        EXPECT_FALSE(system.exists("SQUISH.OLD"));
    }
}

TEST(ChangeRun, AnOwnAddressAkaAndAlternateMoveTogether) {
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"CHANGE", "NODE", "2:240/2", "2:240/7"}, withKey("J"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("[3] Eintr\xC3\xA4ge gefunden\n"), std::string::npos) << r.out;
    // The secondary own address leaves its line and is appended at the end,
    // where the addresses go that no ADDRESS line holds.
    std::string main = replacedAll(hubMain, "ADDRESS           2:240/2\n", "");
    main = replacedAll(main, "Alternate: 2:240/2\n", "Alternate: 2:240/7\n");
    main += "ADDRESS 2:240/7.0\n";
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(main));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(replacedAll(hubSquish, "-p2:240/2", "-p2:240/7")));
}

TEST(ChangeRun, ParameterErrorsAndAddressesWithoutZone) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string screen;
    } cases[] = {
        {{"CHANGE"}, 0, "Globale \xC3\x84nderung\nZu wenig Parameter !\n\nErrorlevel 0"},
        {{"CHANGE", "NODE", "2:240/5"}, 0, "Globale \xC3\x84nderung\nZu wenig Parameter !\n"},
        {{"CHANGE", "NOTE", "2:240/5", "2:240/50"},
         0,
         "Globale \xC3\x84nderung\nFehler: Unbekannter Parameter, NOTE\n\nErrorlevel 0"},
        {{"CHANGE", "NODE", "2:240/5", "2:240/50", "2:240/60"},
         4,
         "Fehler: Falsches Kommando Format2:240/60\n"},
        // Parts left out are 0: 240/5 is 0:240/5, which is nowhere.
        {{"CHANGE", "NODE", "240/5", "240/50"},
         0,
         "OLD-ADR: 0:240/5\nNEW-ADR: 0:240/50\nKommando ausf\xC3\xBChren (J/N) ?\n"
         "[0] Eintr\xC3\xA4ge gefunden\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " words, " +
                     (c.args.size() > 1 ? c.args[1] : ""));
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run(c.args, withKey("j"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.screen), std::string::npos) << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
    }
}

// A new address the files cannot carry (a negative part, no address at all, a
// part beyond the 16 bits of a mail header), one whose node is defined
// already, or one of our own: the change would write what the next run
// refuses, or merge two nodes. Refused before the question; nothing written.
TEST(ChangeRun, ANewAddressThatCannotBeTakenIsRefusedBeforeTheQuestion) {
    const std::pair<std::string, std::string> cases[] = {
        {"2:240/-5", "Fehler: Ung\xC3\xBCltige Adresse abgelehnt, 2:240/-5"},
        {"x", "Fehler: Ung\xC3\xBCltige Adresse abgelehnt, x"},
        {"2:240/65536", "Fehler: Ung\xC3\xBCltige Adresse abgelehnt, 2:240/65536"},
        {"2:240/50x", "Fehler: Ung\xC3\xBCltige Adresse abgelehnt, 2:240/50x"},
        {"2:240/10", "Fehler: Node ist bereits definiert, 2:240/10"},
        {"2:240/5", "Fehler: Node ist bereits definiert, 2:240/5"},
        {"2:240/1", "Fehler: Adresse ist eigene Adresse, 2:240/1"},
        {"2:240/2", "Fehler: Adresse ist eigene Adresse, 2:240/2"},
    };
    for (const auto& [newAddress, refusal] : cases) {
        SCOPED_TRACE(newAddress);
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run({"CHANGE", "NODE", "2:240/5", newAddress}, withKey("j"));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Globale \xC3\x84nderung\n" + refusal +
                             "\n\nErrorlevel 0 : Abbruch ohne Fehler\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("(J/N)"), std::string::npos) << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
        EXPECT_FALSE(system.exists("KELDRUN.OLD"));
    }
    // The highest part a header holds is taken.
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"CHANGE", "NODE", "2:240/5", "2:240/65535"}, withKey("j"));
    EXPECT_NE(r.out.find("NEW-ADR: 2:240/65535\n"), std::string::npos) << r.out;
    EXPECT_NE(system.readFile("KELDRUN.CFG").find("NODEDEF 2:240/65535.0 "), std::string::npos);
}

// --- under a terminal --------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// keldrun run with a pseudo-terminal as its controlling terminal and standard
// input, output and error. The test keeps the terminal side open too, to look
// at its mode the way the shell will find it.
class TerminalRun {
public:
    TerminalRun(const MailSystem& system, const std::vector<std::string>& args) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        const std::string name = ::ptsname(master_);
        terminal_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal_, 0);
        EXPECT_EQ(::tcgetattr(terminal_, &before_), 0);

        std::vector<std::string> argStrings{KELDRUN_BINARY};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings{"TMPDIR=" + system.tmpDir().string(), "LC_ALL=C"};
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("TMPDIR=") && !entry.starts_with("LC_ALL="))
                envStrings.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string dir = system.dir().string();

        pid_ = ::fork();
        if (pid_ == 0) {
            // A new session whose controlling terminal is the pseudo-terminal.
            ::setsid();
            const int fd = ::open(name.c_str(), O_RDWR);
            if (fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::alarm(60);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) ::close(terminal_);
        if (master_ >= 0) ::close(master_);
    }

    // Reads the screen until it holds text; false after 20 seconds.
    bool waitForScreen(const std::string& text) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (screen_.find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            drain(100);
        }
        return true;
    }
    // Waits until the program has switched line editing off; false after 20
    // seconds.
    bool waitForRawMode() {
        const auto end = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            termios mode{};
            ::tcgetattr(terminal_, &mode);
            if (!(mode.c_lflag & ICANON)) {
                raw_ = mode;
                return true;
            }
            if (Clock::now() > end) return false;
            drain(10);
        }
    }
    void type(const std::string& keys) {
        EXPECT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    void signal(int number) { ::kill(pid_, number); }
    // The exit code (128 + signal when ended by one); the screen is read to
    // the end meanwhile.
    int wait() {
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) return -1;
            drain(20);
        }
        pid_ = -1;
        drain(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The screen with the terminal's CR before each LF taken out.
    std::string screen() const {
        std::string text;
        for (const char c : screen_)
            if (c != '\r') text += c;
        return text;
    }
    const termios& before() const { return before_; }
    const termios& raw() const { return raw_; }
    termios now() const {
        termios mode{};
        ::tcgetattr(terminal_, &mode);
        return mode;
    }

private:
    void drain(int milliseconds) {
        pollfd in{master_, POLLIN, 0};
        while (::poll(&in, 1, milliseconds) > 0 && (in.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            screen_.append(buffer, std::size_t(got));
            milliseconds = 0;
        }
    }

    int master_ = -1, terminal_ = -1;
    pid_t pid_ = -1;
    termios before_{}, raw_{};
    std::string screen_;
};

void expectSameMode(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
    EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

TEST(ChangeTerminalRun, OneKeyWithoutEnterOrEchoAndTheModeComesBack) {
    MailSystem system;
    writeHub(system);
    TerminalRun run(system, {"CHANGE", "NODE", "2:240/5", "2:240/50"});
    ASSERT_TRUE(run.waitForScreen("(J/N) ?")) << run.screen();
    ASSERT_TRUE(run.waitForRawMode()) << run.screen();
    // Waiting: no line editing, no echo, Ctrl-C a key like any other.
    EXPECT_FALSE(run.raw().c_lflag & (ICANON | ECHO | ISIG));
    run.type("j");
    EXPECT_EQ(run.wait(), 0) << run.screen();
    // The key was not echoed: the count line follows the question directly.
    EXPECT_NE(run.screen().find("(J/N) ?\n[6] Eintr\xC3\xA4ge gefunden\n"), std::string::npos)
        << run.screen();
    expectSameMode(run.now(), run.before());
    EXPECT_NE(system.readFile("SQUISH.CFG"), crlf(hubSquish));
}

TEST(ChangeTerminalRun, ASignalWhileWaitingRestoresTheModeAndChangesNothing) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(number));
        MailSystem system;
        writeHub(system);
        TerminalRun run(system, {"CHANGE", "NODE", "2:240/5", "2:240/50"});
        ASSERT_TRUE(run.waitForScreen("(J/N) ?")) << run.screen();
        ASSERT_TRUE(run.waitForRawMode()) << run.screen();
        run.signal(number);
        EXPECT_EQ(run.wait(), 128 + number) << run.screen();
        expectSameMode(run.now(), run.before());
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
    }
}

}  // namespace
}  // namespace keldrun::systest
