// The main configuration rewrite (see mainwriter.h).
#include "config/mainwriter.h"

#include <algorithm>
#include <array>

#include "config/arealine.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

namespace {

constexpr std::uint32_t MainEcho = InMainCfg | Echo;

// The keywords of a NODEDEF block, as the reader knows them (cut after the
// first colon, upper case). END ends the block.
bool isBlockKeyword(std::string_view keyword) {
    static constexpr std::array<std::string_view, 24> known = {
        "ALTERNATE:", "A:", "AREASBBS:", "B:", "NODEFLAGS:", "F:", "GROUPS:", "G:",
        "NEWAREANODES:", "N:", "NEWAREAPATH:", "P:", "NEWAREAFLAGS:", "Q:", "NODELEVEL:",
        "SYSOPNAME:", "S:", "NEWAREAGROUP:", "U:", "PASSWORD:", "W:", "NETAREA:",
        "AREAFIX:", "X:"};
    std::string upper = toUpper(keyword);
    if (const std::size_t colon = upper.find(':'); colon != std::string::npos)
        upper.resize(colon + 1);
    return std::find(known.begin(), known.end(), upper) != known.end();
}

bool fitsNodeLine(const NodeDef& node) {
    return node.Netarea.empty() && node.NewAreaFlags.empty() && node.NewAreaNodes.empty() &&
           node.NewAreaGroup == 0;
}

class MainRewrite : public IncludingRewrite {
public:
    explicit MainRewrite(Settings& settings)
        : IncludingRewrite(settings.configFiles), settings_(settings) {}

private:
    // A regenerated line: the new text and the old line's comment.
    void replace(RewriteText& out, std::string text, const SplitLine& parts) {
        text += parts.comment;
        out.line(text);
    }

    void handleLine(const PhysicalLine& line, LineReader& lines, RewriteText& out) override {
        const SplitLine parts = splitConfigLine(line.text);
        if (!parts.hasKeyword()) {
            out.copy(line);
            return;
        }
        const std::string keyword = toUpper(parts.keyword);
        const std::string_view word = firstWord(parts.arguments);
        const bool hasWord = parts.hasArguments();

        if (keyword == "ADDRESS" && hasWord) {
            addressLine(line, parts, word, out);
        } else if (keyword == "ECHOAREA" && hasWord) {
            AreaDef* area = settings_.areas.find(word);
            if (area != nullptr && (area->kind & MainEcho) == MainEcho) {
                area->kind &= ~InMainCfg;
                replace(out, formatAreaLine(*area, LayoutMain, settings_), parts);
            }
        } else if (keyword == "NEWAREAPLACE") {
            out.copy(line);
            for (AreaDef& area : settings_.areas) {
                if ((area.kind & (MainEcho | Created)) != (MainEcho | Created)) continue;
                area.kind &= ~(InMainCfg | Created);
                out.line(formatAreaLine(area, LayoutMain, settings_));
            }
        } else if (keyword == "NODEDEF" && hasWord) {
            nodeBlock(word, lines, out);
        } else if (keyword == "NODE" && hasWord) {
            if (NodeDef* node = settings_.nodes.findNode(parseFullAddress(word))) {
                // A node that holds what a NODE line cannot carry becomes a block
                // rather than lose it.
                if (settings_.convertNodeLines || !fitsNodeLine(*node))
                    out.write(nodeBlockText(*node, out.lineEnd()));
                else
                    out.line(nodeLineText(*node));
                settings_.nodes.removeNode(node);
            }
        } else if (keyword == "NEWAREANODES") {
            if (!settings_.newAreaNodes.empty()) {
                replace(out, "NEWAREANODES " + formatAddressList(settings_.newAreaNodes), parts);
                settings_.newAreaNodes.clear();
            }
        } else if (keyword == "NEWAREANOTIFY") {
            if (!settings_.newAreaNotifyEcho.empty()) {
                out.line(notifyEchoText());
                settings_.newAreaNotifyEcho.clear();
            }
            if (!settings_.newAreaNotifyNet.empty()) {
                out.line("NEWAREANOTIFYNET " + formatAddressList(settings_.newAreaNotifyNet));
                settings_.newAreaNotifyNet.clear();
            }
        } else if (keyword == "NEWAREANOTIFYECHO") {
            if (!settings_.newAreaNotifyEcho.empty()) {
                replace(out, notifyEchoText(), parts);
                settings_.newAreaNotifyEcho.clear();
            }
        } else if (keyword == "NEWAREANOTIFYNET") {
            if (!settings_.newAreaNotifyNet.empty()) {
                replace(out, "NEWAREANOTIFYNET " + formatAddressList(settings_.newAreaNotifyNet),
                        parts);
                settings_.newAreaNotifyNet.clear();
            }
        } else if (keyword == "DETAILEDLOG") {
            if (logLevelWritten_) {
                out.copy(line);
            } else {
                replace(out, logLevelText(), parts);
                logLevelWritten_ = true;
            }
        } else if (keyword == "LOGLEVEL") {
            out.copy(line);
            logLevelWritten_ = true;
        } else if (keyword == "SERIAL") {
            replace(out, format("SERIAL %08x", unsigned(settings_.serial)), parts);
        } else if (keyword == "SQUISHCFG") {
            if (!squishCfgSeen_) out.copy(line);
            squishCfgSeen_ = true;
        } else if (keyword == "INCLUDE" && hasWord) {
            out.copy(line);
            include(std::string(parts.arguments));
        } else {
            out.copy(line);
        }
    }

    void addressLine(const PhysicalLine& line, const SplitLine& parts, std::string_view word,
                     RewriteText& out) {
        const bool first = !addressSeen_;
        addressSeen_ = true;
        if (settings_.addresses.removeAddress(parseFullAddress(word)) == 0) {
            out.copy(line);
            return;
        }
        // The first ADDRESS line whose address is gone takes the first address
        // still to be written, so the main address keeps its place at the top.
        if (!first || settings_.addresses.empty()) return;
        const NetAddress address = settings_.addresses.front().address;
        settings_.addresses.removeAddress(address);
        replace(out, "ADDRESS " + formatAddress4D(address), parts);
    }

    // The block of a NODEDEF line: the node's new block in its place; of the old
    // block's lines only the block keywords go. Everything else the old block
    // held (comments, lines the reader did not know, and after a forgotten END
    // every later line of the file) is kept, after the new block.
    void nodeBlock(std::string_view word, LineReader& lines, RewriteText& out) {
        if (NodeDef* node = settings_.nodes.findNode(parseFullAddress(word))) {
            out.write(nodeBlockText(*node, out.lineEnd()));
            settings_.nodes.removeNode(node);
        }
        PhysicalLine line;
        while (lines.next(line)) {
            const SplitLine parts = splitConfigLine(line.text);
            if (!parts.hasKeyword()) {
                out.copy(line);
                continue;
            }
            if (toUpper(parts.keyword) == "END") return;
            if (!isBlockKeyword(parts.keyword)) out.copy(line);
        }
    }

    std::string notifyEchoText() const {
        std::string text = "NEWAREANOTIFYECHO";
        for (const std::string& tag : settings_.newAreaNotifyEcho) text += " " + tag;
        return text;
    }

    std::string logLevelText() const {
        return format("LOGLEVEL %u", unsigned(logMask().value_or(15)));
    }

    void appendix(RewriteText& out) override {
        for (AreaDef& area : settings_.areas) {
            if ((area.kind & MainEcho) != MainEcho) continue;
            area.kind &= ~(InMainCfg | Created);
            out.line(formatAreaLine(area, LayoutMain, settings_));
        }
        for (const AreaLink& address : settings_.addresses)
            out.line("ADDRESS " + formatAddress4D(address.address));
        settings_.addresses.clear();
        for (NodeDef* node : settings_.nodes.inListOrder()) {
            out.write(nodeBlockText(*node, out.lineEnd()));
            settings_.nodes.removeNode(node);
        }
        if (!logLevelWritten_) {
            out.line(logLevelText());
            logLevelWritten_ = true;
        }
    }

    Settings& settings_;
    bool addressSeen_ = false;
    bool logLevelWritten_ = false;
    bool squishCfgSeen_ = false;
};

}  // namespace

std::string nodeBlockText(const NodeDef& node, const std::string& lineEnd) {
    std::string text = "NODEDEF " + formatAddress4D(node.address) + " " + lineEnd;
    auto field = [&](const char* name, const std::string& value) {
        if (!value.empty()) text += name + std::string(lineSafeText(value, false)) + lineEnd;
    };
    field("Groups: ", node.Groups);
    field("Password: ", node.Password);
    field("Netarea: ", node.Netarea);
    if (node.NodeFlags != 0) {
        text += "Nodeflags: " + nodeFlagsText(node.NodeFlags) + lineEnd;
        if ((node.NodeFlags & NodeHasAlternate) && node.Alternate)
            text += "Alternate: " + formatAddress(*node.Alternate) + lineEnd;
    }
    if (node.Level > 0) text += format("Nodelevel: %u", unsigned(node.Level)) + lineEnd;
    field("Areafix: ", node.Areafix);
    field("Areasbbs: ", node.AreasBbs);
    field("Newareapath: ", node.NewAreaPath);
    field("Sysopname: ", node.SysopName);
    field("Newareaflags: ", node.NewAreaFlags);
    if (!node.NewAreaNodes.empty())
        text += "Newareanodes: " + formatAddressList(node.NewAreaNodes) + lineEnd;
    if (node.NewAreaGroup != 0) text += std::string("Newareagroup: ") + node.NewAreaGroup + lineEnd;
    text += "END" + lineEnd;
    return text;
}

std::string nodeLineText(const NodeDef& node) {
    auto word = [](const std::string& value) { return std::string(lineSafeText(value, false)); };
    std::string text = "NODE " + formatAddress4D(node.address) + " " + word(node.Password) + " ";
    if (!node.Groups.empty()) text += word(node.Groups) + " ";
    if (node.Level > 0) text += format("^%u ", unsigned(node.Level));
    if (node.NodeFlags != 0) {
        text += nodeFlagsText(node.NodeFlags);
        if ((node.NodeFlags & NodeHasAlternate) && node.Alternate)
            text += "-p" + formatAddress(*node.Alternate) + " ";
    }
    if (!node.Areafix.empty()) text += "#" + word(node.Areafix) + " ";
    if (!node.AreasBbs.empty()) text += "*" + word(node.AreasBbs) + " ";
    if (!node.NewAreaPath.empty()) text += "~" + word(node.NewAreaPath) + " ";
    if (!node.SysopName.empty())
        text += "\"" + std::string(lineSafeText(node.SysopName, true)) + "\" ";
    return text;
}

int writeMainConfig(Settings& settings, const std::string& name) {
    return MainRewrite(settings).run(name);
}

}  // namespace keldrun
