// One key from the operator (see keyboard.h).
#include "platform/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace keldrun {
namespace {

// The signals that may end the process while it waits for the key.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int signalCount = sizeof endingSignals / sizeof endingSignals[0];

// The terminal's mode before the key was asked for. Read by the signal
// handler, so it is set before the handlers are installed and stays untouched
// while they are.
struct termios savedMode {};
volatile std::sig_atomic_t modeChanged = 0;

extern "C" void restoreModeAndEnd(int signal) {
    // tcsetattr, signal and raise are async-signal-safe.
    if (modeChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    modeChanged = 0;
    std::signal(signal, SIG_DFL);
    // Delivered when the handler returns, with the default action: the process
    // ends by the signal, as it would have without the handler.
    std::raise(signal);
}

// Installs the handler for the ending signals that are not ignored (a run
// under nohup keeps ignoring SIGHUP) and keeps the previous actions.
class SignalGuard {
public:
    SignalGuard() {
        for (int i = 0; i < signalCount; ++i) {
            struct sigaction wanted {};
            wanted.sa_handler = restoreModeAndEnd;
            sigemptyset(&wanted.sa_mask);
            installed_[i] = false;
            if (::sigaction(endingSignals[i], nullptr, &previous_[i]) != 0) continue;
            if (previous_[i].sa_handler == SIG_IGN) continue;
            installed_[i] = ::sigaction(endingSignals[i], &wanted, nullptr) == 0;
        }
    }
    ~SignalGuard() {
        for (int i = 0; i < signalCount; ++i)
            if (installed_[i]) ::sigaction(endingSignals[i], &previous_[i], nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    struct sigaction previous_[signalCount] {};
    bool installed_[signalCount] {};
};

// One byte of fd, -1 at the end of input or on an error.
int readByte(int fd) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

int readTerminalKey() {
    if (::tcgetattr(STDIN_FILENO, &savedMode) != 0) return readByte(STDIN_FILENO);
    SignalGuard guard;

    struct termios raw = savedMode;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    modeChanged = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        modeChanged = 0;
        return readByte(STDIN_FILENO);
    }
    const int key = readByte(STDIN_FILENO);
    // The rest of a key that sends several bytes must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    modeChanged = 0;
    return key;
}

}  // namespace

int readKey() {
    if (::isatty(STDIN_FILENO)) return readTerminalKey();
    return readByte(STDIN_FILENO);
}

}  // namespace keldrun
