// The tosser file chosen by the settings (see tosserconfig.h).
#include "config/tosserconfig.h"

#include <climits>
#include <unistd.h>

#include "config/readers.h"
#include "config/syntax.h"
#include "config/tags.h"
#include "config/squishwriter.h"
#include "model/catalog.h"

namespace keldrun {

namespace {

// Each tosser's file by its reader and its rewrite, named by tosserCfg().
class TosserFile : public TosserConfig {
public:
    using Reader = int (*)(Settings&, const std::string&, ConfigSource&);
    using Preparer = int (*)(Settings&, const std::string&, RewriteSet&);
    // Only the two function pointers are kept. The file name is asked of the settings at each
    // call, so one object can serve both read and prepare.
    TosserFile(Reader reader, Preparer preparer) : reader_(reader), preparer_(preparer) {}
    int read(Settings& settings, ConfigSource& source) override {
        return reader_(settings, settings.tosserCfg(), source);
    }
    int prepare(Settings& settings, RewriteSet& set) override {
        return preparer_(settings, settings.tosserCfg(), set);
    }

private:
    Reader reader_;
    Preparer preparer_;
};

// The keyword must be given in upper case, as it is compared with upperKeyword. Only this one file
// is looked at: INCLUDE lines are not followed, so a setting in an included file is not found.
std::optional<std::string> settingNamedIn(const std::string& mainConfig,
                                          std::string_view keyword) {
    std::string contents;
    if (fileSource().load(mainConfig, false, contents) != 0) return std::nullopt;
    std::optional<std::string> named;
    LineReader lines(contents);
    ConfigLine entry;
    // The last line counts, as for the reader.
    while (readConfigLine(lines, entry) != 0)
        if (entry.kind == 2 && entry.upperKeyword == keyword)
            named = std::string(firstWord(entry.arguments));
    return named;
}

}  // namespace

std::optional<std::string> crashmailCfgNamedIn(const std::string& mainConfig) {
    return settingNamedIn(mainConfig, "CRASHMAILCFG");
}

std::optional<std::string> fidoConfigNamedIn(const std::string& mainConfig) {
    return settingNamedIn(mainConfig, "FIDOCONFIG");
}

// An empty path stays empty, since joining it would turn it into the folder itself. With the
// working folder "/bbs", "areas/x" becomes "/bbs/areas/x". If the folder cannot be determined, the
// relative path comes back unchanged.
std::string tosserPath(const Settings& settings, const std::string& path) {
    if ((!settings.crashmailCfg && !settings.fidoConfig) || path.empty() || path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) return path;
    return std::string(folder) + "/" + path;
}

std::string tosserRefusal(const Settings& settings, const AreaDef& area) {
    constexpr std::size_t longest = 79;
    // This branch returns in either case, so the length limits below apply only to crashmailCfg.
    if (settings.fidoConfig) {
        if (settings.husky.localTags.contains(area.tag))
            return catalogText(435, shownTag(area.tag));
        return {};
    }
    if (!settings.crashmailCfg) return {};
    if (area.tag.size() > longest) return std::string(refusedTagText) + shownTag(area.tag);
    // The limit applies to the completed path, not to the one in the model: in a 20-byte folder a
    // relative path of 58 bytes makes 20 + 1 + 58 = 79 and passes, one of 59 is refused. Passthru
    // areas skip this test.
    if (!(area.kind & Passthru) && tosserPath(settings, area.path).size() > longest)
        return "Fehler: Pfad zu lang, Area abgelehnt, " + tosserPath(settings, area.path);
    return {};
}

// crashmailCfg is tested first and wins if both settings are present; Squish is the fallback when
// neither is.
std::unique_ptr<TosserConfig> tosserConfig(const Settings& settings) {
    if (settings.crashmailCfg)
        return std::make_unique<TosserFile>(readCrashmailConfig, prepareCrashmailConfig);
    if (settings.fidoConfig)
        return std::make_unique<TosserFile>(readFidoConfig, prepareFidoConfig);
    return std::make_unique<TosserFile>(readSquishConfig, prepareSquishConfig);
}

// The object lives for this call only. Nothing is lost by that, because what reading leaves for
// prepareTosserConfig is in settings, not in the object.
int readTosserConfig(Settings& settings, ConfigSource& source) {
    return tosserConfig(settings)->read(settings, source);
}

int prepareTosserConfig(Settings& settings, RewriteSet& set) {
    return tosserConfig(settings)->prepare(settings, set);
}

}  // namespace keldrun
