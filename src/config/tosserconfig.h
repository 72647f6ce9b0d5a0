// The tosser's configuration file behind one interface: the file that says
// which areas the tosser carries, with their paths, formats and links. The
// setting decides which tosser's file it is (SQUISHCFG, CRASHMAILCFG,
// FIDOCONFIG); the
// rest of the program sees only the model.
//
// read() merges the file's areas into the area list as readSquishConfig does
// (readers.h), under the tosser's lock; prepare() puts the file's new text
// into the run's RewriteSet (writeback.h), consuming the InSquishCfg marks of
// the areas it wrote, also under the lock. Results as the Squish pair's.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/source.h"
#include "model/settings.h"

namespace keldrun {

class RewriteSet;

class TosserConfig {
public:
    virtual ~TosserConfig() = default;
    // 0, or 1 when the file cannot be opened.
    [[nodiscard]] virtual int read(Settings& settings, ConfigSource& source) = 0;
    // 0, or 1 when the file cannot be read again or changed since it was read.
    [[nodiscard]] virtual int prepare(Settings& settings, RewriteSet& set) = 0;
};

// Why the tosser's file cannot carry a new area: empty when it can, else the
// refusal line. crashmail cuts tags and paths at 79 characters (the path as
// written, made absolute); a created area there would be another one. hpt
// takes tags equal but for case for one area: a LocalArea's tag is taken.
std::string tosserRefusal(const Settings& settings, const AreaDef& area);

// The path as the tosser's file gets it: crashmail and hpt run from anywhere
// (and hpt takes no path without "/"), so a relative path is made whole from
// the mail system's folder, where the run works.
std::string tosserPath(const Settings& settings, const std::string& path);

// The CRASHMAILCFG value of a main configuration file, read without the
// readers (before a killed run's write-back is finished, the run has read
// nothing yet); nullopt when the file or the setting is missing.
std::optional<std::string> crashmailCfgNamedIn(const std::string& mainConfig);
// The FIDOCONFIG value, likewise.
std::optional<std::string> fidoConfigNamedIn(const std::string& mainConfig);

// hpt's LockFile as the fidoconfig (with its includes) names it, read quietly
// before the lock is taken (hpt reads its file before taking it, too);
// nullopt when there is none or the file cannot be read.
std::optional<std::string> huskyLockFile(const std::string& fidoConfig);

// The tosser file the settings name.
std::unique_ptr<TosserConfig> tosserConfig(const Settings& settings);

// Both in one call, for callers that do not keep the object.
[[nodiscard]] int readTosserConfig(Settings& settings, ConfigSource& source = fileSource());
[[nodiscard]] int prepareTosserConfig(Settings& settings, RewriteSet& set);

// crashmail's prefs file (crashmail.h), for tests that name the file.
int readCrashmailConfig(Settings& settings, const std::string& fileName,
                        ConfigSource& source = fileSource());
int prepareCrashmailConfig(Settings& settings, const std::string& fileName, RewriteSet& set);
// Husky's fidoconfig (fidoconfig.cpp), likewise.
int readFidoConfig(Settings& settings, const std::string& fileName,
                   ConfigSource& source = fileSource());
int prepareFidoConfig(Settings& settings, const std::string& fileName, RewriteSet& set);

}  // namespace keldrun
