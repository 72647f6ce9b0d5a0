// The main configuration rewrite (see mainwriter.h).
#include "config/mainwriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "config/arealine.h"
#include "config/reading.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

namespace {

constexpr std::uint32_t MainEcho = InMainCfg | Echo;

// A text value as one word of a NODE line carries it back: no blank, control
// byte, comment start or double quote (which would start the sysop's name).
bool fitsWord(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        return isConfigBlank(c) || c == ';' || c == '%' || c == '"';
    });
}

// Whether the one-line form carries every field of the node so that the line
// reads back to the same values; a node it cannot carry is written as a block
// rather than lose or change a value.
bool fitsNodeLine(const NodeDef& node) {
    if (!node.netarea.empty() || !node.newAreaFlags.empty() || !node.newAreaNodes.empty() ||
        node.newAreaGroup != 0)
        return false;
    if (node.password.empty() || !fitsWord(node.password)) return false;
    // The groups word must not read as a flag, level or other marked word.
    if (!node.groups.empty() &&
        (!fitsWord(node.groups) ||
         std::string_view("+-#*~^").find(node.groups[0]) != std::string_view::npos))
        return false;
    if (!fitsWord(node.areafix) || !fitsWord(node.areasBbs) || !fitsWord(node.newAreaPath))
        return false;
    if (!node.newAreaPath.empty() && folderForm(node.newAreaPath) != node.newAreaPath) return false;
    return lineSafeText(node.sysopName, true).size() == node.sysopName.size();
}

class MainRewrite : public IncludingRewrite {
public:
    // The own addresses are written from a copy: the list stays whole for
    // what the run does after the write-back (the /T dump compacts its
    // addresses against the main address). Each node definition is found
    // by the place the reader read it from.
    MainRewrite(Settings& settings, bool convertNodeLines, RewriteSet* set = nullptr)
        : IncludingRewrite(settings.configFiles, set),
          settings_(settings),
          convertNodeLines_(convertNodeLines),
          addresses_(settings.addresses) {
        for (NodeDef* node : settings.nodes.inListOrder())
            if (!node->definedAt.file.empty()) byPlace_[node->definedAt] = node;
        ignored_.insert(settings.ignoredNodeDefinitions.begin(),
                        settings.ignoredNodeDefinitions.end());
    }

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
                out.lineFrom([&](std::string& text) {
                    appendAreaLineText(text, *area, LayoutMain, settings_);
                    text += parts.comment;
                });
            }
        } else if (keyword == "NEWAREAPLACE") {
            out.copy(line);
            for (AreaDef& area : settings_.areas) {
                if ((area.kind & (MainEcho | Created)) != (MainEcho | Created)) continue;
                area.kind &= ~(InMainCfg | Created);
                out.lineFrom([&](std::string& text) {
                    appendAreaLineText(text, area, LayoutMain, settings_);
                });
            }
        } else if (keyword == "NODEDEF" && hasWord) {
            nodeBlock(line, parts, lines, out);
        } else if (keyword == "NODE" && hasWord) {
            nodeLine(line, parts, out);
        } else if (keyword == "NEWAREANODES") {
            if (!settings_.newAreaNodes.empty()) {
                replace(out, "NEWAREANODES " + formatAddressList(settings_.newAreaNodes), parts);
                settings_.newAreaNodes.clear();
            }
        } else if (keyword == "NEWAREANOTIFY") {
            notifyLines(out);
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
        } else if (keyword == "SQUISHCFG" && hasWord) {
            // The line in effect (the reader keeps the last one's value) is
            // the one kept; other SQUISHCFG lines go.
            if (!squishCfgWritten_ && word == settings_.squishCfg) {
                out.copy(line);
                squishCfgWritten_ = true;
            }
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
        if (addresses_.removeAddress(parseFullAddress(word)) == 0) {
            out.copy(line);
            return;
        }
        // The first ADDRESS line whose address is gone takes the first address
        // still to be written, so the main address keeps its place at the top.
        if (!first || addresses_.empty()) return;
        const NetAddress address = addresses_.front().address;
        addresses_.removeAddress(address);
        replace(out, "ADDRESS " + formatAddress4D(address), parts);
    }

    // A line the reader read but did not take is written back as a comment,
    // so that it never comes back alive as something else, and reported.
    void commentOut(const PhysicalLine& line, RewriteText& out) {
        out.comment(line);
        output(LevelError, catalogText(Text::IneffectiveLineKeptAsComment, "(") + currentName() +
                               ":" + std::to_string(line.number) + ")");
    }

    // The block of a NODEDEF line, as the reader read it: the lines up to END,
    // or to the end of the file when END is missing. The node's new block
    // takes its place; of the old lines, the block keyword lines in effect go
    // (the new block holds their values), comments and blank lines follow the
    // new block, and every other line (a keyword the block does not know, such
    // as the NODEDEF or ECHOAREA line a block without END swallowed, or a field
    // a later line of the block set again) is kept as a comment. A second
    // definition of an address, which the reader did not take, becomes
    // comments as a whole.
    void nodeBlock(const PhysicalLine& first, const SplitLine& parts, LineReader& lines,
                   RewriteText& out) {
        std::vector<PhysicalLine> block;
        std::optional<PhysicalLine> end;
        PhysicalLine line;
        while (lines.next(line)) {
            const SplitLine lineParts = splitConfigLine(line.text);
            if (lineParts.hasKeyword() && toUpper(lineParts.keyword) == "END") {
                end = line;
                break;
            }
            block.push_back(line);
        }
        const ConfigPlace place{currentIdentity(), first.number};
        if (ignored_.count(place) != 0) {
            commentOut(first, out);
            for (const PhysicalLine& blockLine : block) {
                if (splitConfigLine(blockLine.text).hasKeyword()) out.comment(blockLine);
                else out.copy(blockLine);
            }
            if (end) out.comment(*end);
            return;
        }
        if (NodeDef* node = takeNode(place)) {
            out.write(nodeBlockText(*node, out.lineEnd(), parts.comment));
            settings_.nodes.removeNode(node);
        }
        std::vector<BlockField> fields(block.size(), BlockField::None);
        std::map<BlockField, std::size_t> lastOfField;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const SplitLine lineParts = splitConfigLine(block[i].text);
            if (!lineParts.hasKeyword()) continue;
            fields[i] = blockField(blockKeyword(lineParts.keyword));
            lastOfField[fields[i]] = i;
        }
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (!splitConfigLine(block[i].text).hasKeyword()) {
                out.copy(block[i]);
                continue;
            }
            const BlockField field = fields[i];
            const bool inEffect = field != BlockField::None &&
                                  (blockFieldAccumulates(field) || lastOfField[field] == i);
            if (!inEffect) commentOut(block[i], out);
        }
    }

    // A NODE line: the node's one-line form with the line's comment, or a
    // block (under /N, or when the line cannot carry the node's values).
    void nodeLine(const PhysicalLine& line, const SplitLine& parts, RewriteText& out) {
        const ConfigPlace place{currentIdentity(), line.number};
        if (ignored_.count(place) != 0) {
            commentOut(line, out);
            return;
        }
        NodeDef* node = takeNode(place);
        if (node == nullptr) return;
        if (convertNodeLines_ || !fitsNodeLine(*node))
            out.write(nodeBlockText(*node, out.lineEnd(), parts.comment));
        else
            replace(out, nodeLineText(*node), parts);
        settings_.nodes.removeNode(node);
    }

    NodeDef* takeNode(const ConfigPlace& place) {
        const auto it = byPlace_.find(place);
        if (it == byPlace_.end()) return nullptr;
        NodeDef* node = it->second;
        byPlace_.erase(it);
        return node;
    }

    // The two notification lists that no line of their own took yet, each as
    // one line; a list then counts as written.
    void notifyLines(RewriteText& out) {
        if (!settings_.newAreaNotifyEcho.empty()) {
            out.line(notifyEchoText());
            settings_.newAreaNotifyEcho.clear();
        }
        if (!settings_.newAreaNotifyNet.empty()) {
            out.line("NEWAREANOTIFYNET " + formatAddressList(settings_.newAreaNotifyNet));
            settings_.newAreaNotifyNet.clear();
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
        for (const AreaLink& address : addresses_)
            out.line("ADDRESS " + formatAddress4D(address.address));
        addresses_.clear();
        // A list no line held (the first %NOTIFY of a file without a
        // NEWAREANOTIFYNET line, or after the last -%NOTIFY dropped it) gets a
        // line of its own: otherwise it would be lost with this run.
        if (!settings_.newAreaNodes.empty()) {
            out.line("NEWAREANODES " + formatAddressList(settings_.newAreaNodes));
            settings_.newAreaNodes.clear();
        }
        notifyLines(out);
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
    bool convertNodeLines_;   // /N: every NODE line becomes a block
    AddressList addresses_;
    std::map<ConfigPlace, NodeDef*> byPlace_;
    std::set<ConfigPlace> ignored_;
    bool addressSeen_ = false;
    bool logLevelWritten_ = false;
    bool squishCfgWritten_ = false;
};

}  // namespace

std::string nodeBlockText(const NodeDef& node, const std::string& lineEnd,
                          std::string_view comment) {
    std::string text = "NODEDEF " + formatAddress4D(node.address) + " ";
    text += comment;
    text += lineEnd;
    // A block value reads back without blanks at its ends and up to a comment
    // start or control byte: it is written so.
    auto field = [&](const char* name, const std::string& value) {
        const std::string_view carried = trimBlanks(lineSafeText(value, false));
        if (!carried.empty()) text += name + std::string(carried) + lineEnd;
    };
    field("Groups: ", node.groups);
    field("Password: ", node.password);
    field("Netarea: ", node.netarea);
    if (node.nodeFlags != 0) {
        text += "Nodeflags: " + nodeFlagsText(node.nodeFlags) + lineEnd;
        if ((node.nodeFlags & NodeHasAlternate) && node.alternate)
            text += "Alternate: " + formatAddress(*node.alternate) + lineEnd;
    }
    if (node.level > 0) text += format("Nodelevel: %u", unsigned(node.level)) + lineEnd;
    field("Areafix: ", node.areafix);
    field("Areasbbs: ", node.areasBbs);
    field("Newareapath: ", node.newAreaPath);
    field("Sysopname: ", node.sysopName);
    field("Newareaflags: ", node.newAreaFlags);
    if (!node.newAreaNodes.empty())
        text += "Newareanodes: " + formatAddressList(node.newAreaNodes) + lineEnd;
    if (node.newAreaGroup != 0) text += std::string("Newareagroup: ") + node.newAreaGroup + lineEnd;
    text += "END" + lineEnd;
    return text;
}

std::string nodeLineText(const NodeDef& node) {
    auto word = [](const std::string& value) { return std::string(lineSafeText(value, false)); };
    std::string text = "NODE " + formatAddress4D(node.address) + " " + word(node.password) + " ";
    if (!node.groups.empty()) text += word(node.groups) + " ";
    if (node.level > 0) text += format("^%u ", unsigned(node.level));
    if (node.nodeFlags != 0) {
        text += nodeFlagsText(node.nodeFlags);
        if ((node.nodeFlags & NodeHasAlternate) && node.alternate)
            text += "-p" + formatAddress(*node.alternate) + " ";
    }
    if (!node.areafix.empty()) text += "#" + word(node.areafix) + " ";
    if (!node.areasBbs.empty()) text += "*" + word(node.areasBbs) + " ";
    if (!node.newAreaPath.empty()) text += "~" + word(node.newAreaPath) + " ";
    if (!node.sysopName.empty())
        text += "\"" + std::string(lineSafeText(node.sysopName, true)) + "\" ";
    return text;
}

RewriteResult writeMainConfig(Settings& settings, const std::string& name, bool convertNodeLines) {
    return MainRewrite(settings, convertNodeLines).run(name);
}

RewriteResult prepareMainConfig(Settings& settings, const std::string& name, bool convertNodeLines,
                      RewriteSet& set) {
    return MainRewrite(settings, convertNodeLines, &set).prepare(name);
}

}  // namespace keldrun
