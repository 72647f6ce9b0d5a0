/*
 * Decodes the packets a tosser leaves on disk and prepares the configuration files for its runs.
 * readPacket walks the bytes with one moving offset that cString advances field by field, and both
 * packedForTheLink and packedMailsBelow feed it whole files from readWholeFile. The text of a
 * decoded mail can then go to kludges and has for checks on single control lines.
 * writeCrashmailPrefs and crashmailHubConfig describe the same hub and link from two sides, so
 * their addresses must agree.
 */
#include "packet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace keldrun::testing {
namespace {

// The low byte comes first: bytes 0x64 0x00 give 100. The casts to unsigned keep a byte of 0x80 or
// more from being sign-extended, and the caller must make sure that at + 1 lies inside bytes.
std::uint16_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Reads a NUL-terminated field; false when the packet ends first.
bool cString(const std::string& bytes, std::size_t& at, std::string& out) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    out = bytes.substr(at, end - at);
    // Steps past the NUL; on failure at and out stay as they were.
    at = end + 1;
    return true;
}

}  // namespace

std::vector<PackedMail> readPacket(const std::string& bytes) {
    std::vector<PackedMail> mails;
    std::size_t at = 58;
    // The size test comes first, so the word reads up to at + 11 stay in bounds. 34 is the 14
    // bytes of words plus the 20-byte date.
    while (at + 34 <= bytes.size() && word(bytes, at) == 2) {
        PackedMail mail;
        mail.origNode = word(bytes, at + 2);
        mail.destNode = word(bytes, at + 4);
        mail.origNet = word(bytes, at + 6);
        mail.destNet = word(bytes, at + 8);
        mail.attr = word(bytes, at + 10);
        at += 14 + 20;
        // The fields must be read in this order, since each call starts where the last one
        // stopped. A missing NUL drops the mail at hand but keeps those already collected.
        if (!cString(bytes, at, mail.to) || !cString(bytes, at, mail.from) ||
            !cString(bytes, at, mail.subject) || !cString(bytes, at, mail.text))
            break;
        mails.push_back(std::move(mail));
    }
    return mails;
}

std::vector<PackedMail> packedMailsBelow(const std::filesystem::path& root,
                                         const std::filesystem::path& skipFolder) {
    std::vector<PackedMail> mails;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // The paths are compared as text, so skipFolder has to be spelled as the iterator builds
        // it from root; files in its subfolders are still read.
        if (!entry.is_regular_file() || entry.path().parent_path() == skipFolder) continue;
        if (name.ends_with(".pkt") || name.ends_with(".out")) {
            for (PackedMail& mail : readPacket(readWholeFile(entry.path())))
                mails.push_back(std::move(mail));
        }
    }
    return mails;
}

std::vector<std::string> kludges(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\r', at);
        // A last line without CR runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        if (text[at] == '\x01') lines.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string readWholeFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool crashmailInstalled() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

void writeCrlf(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    for (char c : text) {
        // A CR goes before each newline, so text must come with bare "\n"; "\r\n" would turn into
        // "\r\r\n".
        if (c == '\n') out << '\r';
        out << c;
    }
}

std::string crashmailHubConfig() {
    return "ADDRESS 2:240/1\n"
           "LOGFILE KELDRUN.LOG\n"
           "NETMAIL netmail/\n"
           "OLDAREASCFG OLDAREAS.CFG\n"
           "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
           "DEFAULTAREAFLAGS +R\n"
           "DEFAULTNODEFLAGS +K\n"
           "DEFAULTNODEGROUPS A\n"
           "NEWAREAPATH msgbase/\n"
           "NEWAREAFLAGS -$\n"
           "NEWAREAGROUP A\n"
           "RESCANCOMMAND echo rescan\n"
           "SERIAL 0000002a\n"
           "NODEDEF 1:100/5\n"
           "  SysopName: Fred Fern\n"
           "  Password: GEHEIM\n"
           "END\n";
}

std::vector<PackedMail> packedForTheLink(const std::string& dir) {
    const std::string packet = dir + "/out.001/00640005.out";
    if (!std::filesystem::exists(packet)) return {};
    return readPacket(readWholeFile(packet));
}

void writeCrashmailPrefs(const std::string& dir) {
    for (const char* sub : {"in", "out", "tmp", "pkt", "netmail"})
        std::filesystem::create_directories(dir + "/" + sub);
    std::ofstream prefs(dir + "/crashmail.prefs");
    prefs << "SYSOP \"Test Sysop\"\n"
          << "LOGFILE \"" << dir << "/crashmail.log\"\nLOGLEVEL 3\n"
          << "DUPEFILE \"" << dir << "/dupes\" 200\nDUPEMODE IGNORE\n"
          << "INBOUND \"" << dir << "/in\"\nOUTBOUND \"" << dir << "/out\"\n"
          << "TEMPDIR \"" << dir << "/tmp\"\nCREATEPKTDIR \"" << dir << "/tmp\"\n"
          << "PACKETDIR \"" << dir << "/pkt\"\nSTATSFILE \"" << dir << "/stats\"\n"
          << "AKA 2:240/1\nDOMAIN \"FidoNet\"\n"
          << "NODE 1:100/5 \"\" \"\"\n"
          << "ROUTE \"1:100/5.*\" \"1:100/5\" 2:240/1\n"
          << "NETMAIL \"NETMAIL\" 2:240/1 MSG \"" << dir << "/netmail\"\n";
}

}  // namespace keldrun::testing
