// The SQUISH.CFG rewrite and the old areas file (see squishwriter.h).
#include "config/squishwriter.h"

#include "config/arealine.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "model/text.h"

namespace keldrun {

namespace {

constexpr std::uint32_t SquishEcho = InSquishCfg | Echo;

class SquishRewrite : public IncludingRewrite {
public:
    explicit SquishRewrite(Settings& settings, RewriteSet* set = nullptr)
        : IncludingRewrite(settings.configFiles, set), settings_(settings) {}

private:
    void handleLine(const PhysicalLine& line, LineReader&, RewriteText& out) override {
        const SplitLine parts = splitConfigLine(line.text);
        const std::string keyword = toUpper(parts.keyword);
        if (keyword == "ECHOAREA" && parts.hasArguments()) {
            writeAreaLine(parts, out);
        } else if (keyword == "INCLUDE" && parts.hasArguments()) {
            // The line stays as the sysop wrote it, comment included.
            out.copy(line);
            include(std::string(firstWord(parts.arguments)));
        } else {
            // Also an ECHOAREA line without a tag (a sysop's parked line): it
            // names no area, so it is nobody's to drop.
            out.copy(line);
        }
    }

    // Echo areas the files did not hold (created in this run) go to the end of
    // the top-level file, never into an included one.
    void appendix(RewriteText& out) override {
        for (AreaDef& area : settings_.areas) {
            if ((area.kind & SquishEcho) != SquishEcho) continue;
            area.kind &= ~InSquishCfg;
            out.lineFrom([&](std::string& text) {
                appendAreaLineText(text, area, LayoutSquish, settings_);
            });
        }
    }

    void writeAreaLine(const SplitLine& parts, RewriteText& out) {
        AreaDef* area = settings_.areas.find(firstWord(parts.arguments));
        // An area removed in this run, or one written already (a repeated
        // line), loses the line.
        if (area == nullptr || (area->kind & SquishEcho) != SquishEcho) return;
        area->kind &= ~InSquishCfg;
        out.lineFrom([&](std::string& text) {
            appendAreaLineText(text, *area, LayoutSquish, settings_);
            text += parts.comment;
        });
    }

    Settings& settings_;
};

}  // namespace

RewriteResult writeSquishConfig(Settings& settings, const std::string& name) {
    return SquishRewrite(settings).run(name);
}

RewriteResult prepareSquishConfig(Settings& settings, const std::string& name, RewriteSet& set) {
    return SquishRewrite(settings, &set).prepare(name);
}

void prepareOldAreasConfig(Settings& settings, const std::string& name, RewriteSet& set) {
    RewriteFile file = prepareRewrite(name);
    RewriteText out;
    for (AreaDef& area : settings.areas) {
        if ((area.kind & (FromOldAreasCfg | Echo)) != (FromOldAreasCfg | Echo)) continue;
        area.kind &= ~FromOldAreasCfg;
        out.lineFrom([&](std::string& text) {
            appendAreaLineText(text, area, LayoutOldAreas, settings);
        });
    }
    set.add(std::move(file), out.release());
}

RewriteResult writeOldAreasConfig(Settings& settings, const std::string& name) {
    RewriteSet set(settings.configFiles);
    prepareOldAreasConfig(settings, name, set);
    return set.commit();
}

}  // namespace keldrun
