// The tosser file chosen by the settings (see tosserconfig.h).
#include "config/tosserconfig.h"

#include "config/readers.h"
#include "config/squishwriter.h"

namespace keldrun {

namespace {

class SquishConfig : public TosserConfig {
public:
    int read(Settings& settings, ConfigSource& source) override {
        return readSquishConfig(settings, settings.squishCfg, source);
    }
    int prepare(Settings& settings, RewriteSet& set) override {
        return prepareSquishConfig(settings, settings.squishCfg, set);
    }
};

class CrashmailConfig : public TosserConfig {
public:
    int read(Settings& settings, ConfigSource& source) override {
        return readCrashmailConfig(settings, *settings.crashmailCfg, source);
    }
    int prepare(Settings& settings, RewriteSet& set) override {
        return prepareCrashmailConfig(settings, *settings.crashmailCfg, set);
    }
};

}  // namespace

std::unique_ptr<TosserConfig> tosserConfig(const Settings& settings) {
    if (settings.crashmailCfg) return std::make_unique<CrashmailConfig>();
    return std::make_unique<SquishConfig>();
}

int readTosserConfig(Settings& settings, ConfigSource& source) {
    return tosserConfig(settings)->read(settings, source);
}

int prepareTosserConfig(Settings& settings, RewriteSet& set) {
    return tosserConfig(settings)->prepare(settings, set);
}

}  // namespace keldrun
