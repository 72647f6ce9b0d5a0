// The SQUISH.CFG rewrite and the old areas file (see squishwriter.h).
#include "config/squishwriter.h"

#include "config/arealine.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "model/text.h"
#include "platform/files.h"

namespace keldrun {

namespace {

constexpr std::uint32_t SquishEcho = InSquishCfg | Echo;

class SquishRewrite {
public:
    explicit SquishRewrite(Settings& settings) : settings_(settings) {}

    int run(const std::string& name) {
        if (rewrite(name, true) != 0) return 1;
        return set_.commit();
    }

private:
    // Puts the new text of one file (and, first, of the files it includes) into
    // the set. 0, or 1 when the file cannot be read.
    int rewrite(const std::string& name, bool topLevel) {
        RewriteFile file = prepareRewrite(name);
        const std::string canonical = canonicalFileName(file.names.current);
        includes_.enter(canonical);
        std::string old;
        if (readCurrentFile(file, old) != 0) {
            includes_.leave(canonical);
            return 1;
        }
        RewriteText out(old);
        LineReader lines(old);
        PhysicalLine line;
        while (lines.next(line)) {
            const SplitLine parts = splitConfigLine(line.text);
            const std::string keyword = toUpper(parts.keyword);
            if (keyword == "ECHOAREA") {
                writeAreaLine(parts, out);
            } else if (keyword == "INCLUDE" && parts.hasArguments()) {
                // The line stays as the sysop wrote it, comment included.
                out.copy(line);
                include(std::string(firstWord(parts.arguments)));
            } else {
                out.copy(line);
            }
        }
        if (topLevel) {
            for (AreaDef& area : settings_.areas) {
                if ((area.kind & SquishEcho) != SquishEcho) continue;
                area.kind &= ~InSquishCfg;
                out.line(formatAreaLine(area, LayoutSquish, settings_));
            }
        }
        set_.add(std::move(file), out.release());
        includes_.leave(canonical);
        return 0;
    }

    void writeAreaLine(const SplitLine& parts, RewriteText& out) {
        if (!parts.hasArguments()) return;
        AreaDef* area = settings_.areas.find(firstWord(parts.arguments));
        // An area removed in this run, or one written already (a repeated
        // line), loses the line.
        if (area == nullptr || (area->kind & SquishEcho) != SquishEcho) return;
        area->kind &= ~InSquishCfg;
        std::string text = formatAreaLine(*area, LayoutSquish, settings_);
        text += parts.comment;
        out.line(text);
    }

    void include(const std::string& name) {
        const IncludeTracker::Result state =
            includes_.state(canonicalFileName(resolveExistingPath(name)));
        if (state != IncludeTracker::Enter) {
            reportRefusedInclude(state, name);
            return;
        }
        // A file that cannot be read was missing when the configuration was
        // read too (reported then and now): nothing of it is in the model, so
        // nothing is lost by leaving it alone.
        rewrite(name, false);
    }

    Settings& settings_;
    RewriteSet set_;
    IncludeTracker includes_;
};

}  // namespace

int writeSquishConfig(Settings& settings, const std::string& name) {
    return SquishRewrite(settings).run(name);
}

int writeOldAreasConfig(Settings& settings, const std::string& name) {
    RewriteFile file = prepareRewrite(name);
    RewriteText out;
    for (AreaDef& area : settings.areas) {
        if ((area.kind & (FromOldAreasCfg | Echo)) != (FromOldAreasCfg | Echo)) continue;
        area.kind &= ~FromOldAreasCfg;
        out.line(formatAreaLine(area, LayoutOldAreas, settings));
    }
    return commitRewrite(file, out.text());
}

}  // namespace keldrun
