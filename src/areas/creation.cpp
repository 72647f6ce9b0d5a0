// Area creation: createArea, makeAreaPath, createMessageBase, orderArea (see
// operations.h).
#include <sys/stat.h>

#include <string>

#include "areas/operations.h"
#include "config/arealine.h"
#include "config/readers.h"
#include "config/tosserconfig.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "msgbase/msgbase.h"
#include "platform/files.h"
#include "platform/namelimit.h"

namespace keldrun {

namespace {

// Room left in a long name for the extension of a Squish base file (".sqd").
constexpr std::size_t extensionRoom = 4;
constexpr std::size_t shortNameLength = 8;
constexpr long longNameLength = 255;

// The folder that will hold a base made under base: base up to its last
// separator, the current folder when it has none.
std::string holdingFolder(std::string_view base) {
    const std::size_t cut = base.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string(".") : std::string(base.substr(0, cut + 1));
}

void traceMark(const RunState& run, int mark) {
    if (run.traceMode) printScreen(format("NEWAREAPFAD %d\n", mark));
}

// The naming mode: HPFSSUPPORT when the holding folder allows long names (the
// HPFS test of the original), else 0, short names. A third return value is
// the longest name the folder allows.
long namingMode(const Settings& settings, const RunState& run, std::string_view base,
                long& nameLimit) {
    nameLimit = 0;
    if (settings.hpfsSupport <= 0) return 0;
    traceMark(run, 2);
    const std::string folder = holdingFolder(base);
    traceMark(run, 3);
    traceMark(run, 5);
    traceMark(run, 6);
    nameLimit = maxNameLength(folder);
    if (run.traceMode) printScreen(format("%s %ld\n", folder.c_str(), nameLimit));
    if (nameLimit < longNameLength) return 0;
    if (run.traceMode) printScreen("HPFS\n");
    return settings.hpfsSupport;
}

bool droppedEverywhere(char c) {
    return static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) !=
                                                     std::string_view::npos;
}

std::string nameFromTag(std::string_view tag, long mode, long nameLimit) {
    std::string name;
    for (char c : tag) {
        if (droppedEverywhere(c)) continue;
        if (mode == 1 || mode == 2) {
            if (c == '&' || c == '-') continue;
            name += mode == 2 && c == '.' ? '_' : c;
        } else if (std::string_view(",+=[];.").find(c) == std::string_view::npos) {
            name += c;
        }
    }
    if (mode == 1 || mode == 2) {
        // A long name still leaves room for the base's extensions.
        const std::size_t room = static_cast<std::size_t>(nameLimit) - extensionRoom;
        if (name.size() > room) name.resize(room);
    } else if (name.size() > shortNameLength) {
        name.resize(shortNameLength);
    }
    return name;
}

bool baseExists(FolderCache& folders, const std::string& path, bool squish) {
    struct stat info;
    if (!squish)
        return ::stat(folders.resolve(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return ::stat(folders.resolve(path + ".sqd").c_str(), &info) == 0 ||
           ::stat(folders.resolve(path + ".sqi").c_str(), &info) == 0;
}

std::string_view lastName(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether a base of another name's case lies where path would make one (as a
// *.MSG folder or a Squish base). Such a base is no area's, or one the tosser
// names exactly: opening it under path would make the new area use it, and
// its removal delete it, while the tosser, telling cases apart, would make a
// second base for path.
bool baseOfOtherCase(FolderCache& folders, const std::string& path) {
    for (const char* suffix : {"", ".sqd", ".sqi"}) {
        const std::string name = path + suffix;
        if (lastName(folders.resolve(name)) != lastName(name)) return true;
    }
    return false;
}

}  // namespace

std::string makeAreaPath(Settings& settings, const RunState& run, std::string_view tag,
                         std::string_view base) {
    traceMark(run, 1);
    long nameLimit = 0;
    const long mode = namingMode(settings, run, base, nameLimit);
    const std::string name = nameFromTag(tag, mode, nameLimit);
    const std::string candidate = std::string(base) + name;
    if (run.traceMode) output(LevelError, candidate);

    // A name that is empty or a folder reference would put the base outside
    // its own name (the base folder itself, or its parent).
    // Areas removed in this run still own their files until the write-back
    // deletes them, and the tosser's netmail, bad and dupe areas own theirs:
    // a new base must never share their path.
    constexpr std::uint32_t owners = Managed | Deleted | InSquishCfg;
    if (run.traceMode)
        for (const AreaDef& area : settings.areas)
            if (!(area.kind & owners)) printScreen(area.tag + "\n");
    const bool taken = name.empty() || name == "." || name == ".." ||
                       settings.areas.pathTaken(candidate, owners) ||
                       baseOfOtherCase(settings.baseFolders, candidate);
    if (!taken) return candidate;
    const unsigned long long highest = settings.areas.highestNumberAfter(base, owners);
    return format("%s%04llu", std::string(base).c_str(), highest + 1);
}

int createMessageBase(Settings& settings, const AreaDef& area) {
    const bool squish = (area.kind & SquishFormat) != 0;
    // A base already there belongs to someone: it is used as it stands, never
    // emptied, and its limits stay its own.
    if (baseExists(settings.baseFolders, area.path, squish)) {
        output(LevelProgress, catalogText(Text::MessageBaseKept, area.path));
        return BaseExisted;
    }
    std::unique_ptr<MsgArea> base = msgLibrary().openArea(
        area.path, AreaCreateNamed, squish ? AreaTypeSquish : (AreaTypeStoredMsg | AreaTypeEcho));
    if (!base) {
        output(LevelError, catalogText(Text::CannotOpenArea, area.path));
        return BaseFailed;
    }
    // A base whose limits could not be written still works; the tosser's
    // own defaults hold for it, and the sysop reads why.
    if (base->setLimits(area.maxMsgs, area.skipMsgs, area.days) != 0 || base->close() != 0)
        output(LevelError, catalogText(Text::CannotOpenArea, area.path));
    if (squish) {
        settings.baseFolders.added(area.path + ".sqd");
        settings.baseFolders.added(area.path + ".sqi");
    } else {
        settings.baseFolders.added(area.path);
    }
    return BaseCreated;
}

AreaDef* createArea(Settings& settings, RunState& run, Reply& reply, std::string_view tag,
                    std::optional<std::string_view> description, const NodeDef& uplink) {
    if (!carriableTag(tag)) {
        const std::string line = catalogText(Text::InvalidAreaNameRefused, shownTag(tag));
        output(LevelError, line);
        reply.addLine(line);
        return nullptr;
    }
    std::unique_ptr<AreaDef> area = newArea();
    area->kind = InSquishCfg | InMainCfg | Managed | Created | Echo;
    area->tag = std::string(tag);
    output(LevelChange, catalogText(Text::CreatingArea, area->tag));

    const std::string& base =
        !uplink.newAreaPath.empty() ? uplink.newAreaPath : settings.newAreaPath.value_or("");
    // crashmail's paths are absolute: a new one is made whole before it is
    // compared with theirs, so that no two areas share a path.
    area->path = makeAreaPath(settings, run, area->tag, tosserPath(settings, base));

    area->links.insertSorted(uplink.address, Active);
    area->uplink = uplink.address;

    std::string options =
        !uplink.newAreaFlags.empty() ? uplink.newAreaFlags : settings.newAreaFlags.value_or("");
    applySquishOptions(options, *area, run.traceMode);
    if (!options.empty()) area->squishOptions = options;
    // crashmail stores *.MSG folders (or carries the area through).
    if (settings.crashmailCfg) area->kind &= ~static_cast<std::uint32_t>(SquishFormat);
    if (const std::string refusal = tosserRefusal(settings, *area); !refusal.empty()) {
        output(LevelError, refusal);
        reply.addLine(refusal);
        return nullptr;
    }

    if (uplink.nodeFlags != 0 && (uplink.nodeFlags & NodeHasAlternate) && uplink.alternate) {
        area->aka = *uplink.alternate;
        area->kind |= OwnAka;
    }

    const AddressList& nodes = !uplink.newAreaNodes.empty() ? uplink.newAreaNodes
                                                            : settings.newAreaNodes;
    for (const AreaLink& link : nodes) area->links.insertSorted(link.address, Active);

    // The description goes into both files and into the notifications: it is
    // taken as far as a configuration line carries it, so that no mail
    // carries a control byte (a kludge mark, a line end) the files cut off.
    if (description) {
        const std::string_view carried = lineSafeText(*description, true);
        if (!carried.empty()) area->description = std::string(carried);
    }

    if (const AreaDef* older = settings.areas.find(tag)) {
        if (area->description.empty()) area->description = older->description;
        area->flags = older->flags;
        area->group = older->group;
        settings.areas.removeArea(older);
    } else {
        if (area->description.empty()) area->description = settings.defaultAreaDescr.value_or("");
        area->flags = settings.defaultAreaFlags;
        area->group = uplink.newAreaGroup ? uplink.newAreaGroup : settings.newAreaGroup;
    }
    area->flags |= AreaPlusU;

    createMessageBase(settings, *area);

    AreaDef* created = area.get();
    settings.areas.insertArea(area);
    run.squishConfigChanged = true;
    run.mainConfigChanged = true;
    run.notifyPending = true;
    return created;
}

AreaDef* orderArea(Settings& settings, RunState& run, Reply& reply, std::string_view tag,
                   const NodeDef& requester, ConfigSource& source) {
    if (settings.availableAreas.empty()) loadUplinkLists(settings, run, source);
    const AreaDef* offered = settings.availableAreas.find(tag);
    if (offered == nullptr) {
        if (run.traceMode)
            output(LevelProgress,
                   format(std::string(catalogText(Text::OfferedAreaNotFound)).c_str(),
                          std::string(tag).c_str()));
        return nullptr;
    }
    const std::string defaultGroups = settings.defaultNodeGroups.value_or("");
    for (const AreaLink& offer : offered->links) {
        const NodeDef* uplink = settings.nodes.findNode(offer.address);
        if (uplink == nullptr) {
            output(LevelError,
                   catalogText(Text::NodeNotDefined, ", " + formatAddress(offer.address)));
            continue;
        }
        const char group = uplink->newAreaGroup ? uplink->newAreaGroup : settings.newAreaGroup;
        if (matchNodeGroup(requester.groups, defaultGroups, group) == 0) {
            if (run.traceMode)
                output(LevelProgress, formatAddress(uplink->address) + std::string(tag));
            continue;
        }
        AreaDef* area = createArea(settings, run, reply, tag, offered->description, *uplink);
        if (area == nullptr) return nullptr;
        run.queueLinkRequest(uplink->address, std::nullopt, "+" + std::string(tag) + "\r");
        reportLine(reply, areaLine(area->tag, catalogText(Text::OrderedAutomatically)));
        settings.availableAreas.removeArea(offered);
        return area;
    }
    return nullptr;
}

}  // namespace keldrun
