// Settings: every setting by its configuration keyword, the lists, and the run
// state of one run. The readers fill it, the commands change it in memory, the
// writers write it back; it owns the whole model for the length of the run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/address.h"
#include "model/area.h"
#include "model/configfiles.h"
#include "model/node.h"
#include "platform/files.h"

namespace keldrun {

// ALIAS, AUTOMATIC, IGNOREMSGSFROM, NEWAREANOTIFYECHO: names in the order of
// reading, each once (case-insensitive).
class NameList {
public:
    bool contains(std::string_view name) const;
    // Adds at the end unless present; true when added.
    bool add(std::string_view name);
    // Removes the first match; true when found.
    bool remove(std::string_view name);
    void clear() { names_.clear(); }
    bool empty() const { return names_.empty(); }
    std::size_t size() const { return names_.size(); }
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    std::vector<std::string> names_;
};

// A request for another node's robot, sent after the command has run.
struct LinkRequest {
    NetAddress destination;
    std::optional<NetAddress> sender;  // absent: chosen when sending
    std::string text;                  // complete lines of the robot language
};

// Requests with the same destination and the same (present) sender share one
// entry and so one mail, in the order queued.
class LinkRequestQueue {
public:
    // Returns true when this created the queue's first entry.
    bool queue(const NetAddress& destination, const std::optional<NetAddress>& sender,
               std::string_view text);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void clear() { entries_.clear(); bySender_.clear(); }

private:
    std::vector<LinkRequest> entries_;
    std::map<std::pair<NetAddress, NetAddress>, std::size_t> bySender_;
};

// What Husky's fidoconfig (FIDOCONFIG) says beyond its areas and nodes.
struct HuskyFacts {
    std::optional<std::string> lockFile;   // LockFile: hpt's run lock
    std::string msgBaseDir;                // MsgBaseDir
    // Link blocks' areafixAutoCreateFile: where hpt appends areas the link
    // creates, by the link's Aka.
    std::vector<std::pair<NetAddress, std::string>> createFiles;
    NameList localTags;                    // LocalArea tags: no areas, but taken
};

struct Settings {
    // --- settings, by keyword -------------------------------------------------
    AddressList addresses;                      // ADDRESS, file order; first = main
    NameList aliases;                           // ALIAS
    NameList automatic;                         // AUTOMATIC
    bool alwaysIntl = false;                    // ALWAYSINTL
    bool allowPointUplink = false;              // ALLOWPOINTUPLINK
    std::optional<std::string> defaultAreaDescr;   // DEFAULTAREADESCR
    std::uint32_t defaultAreaFlags = 0;         // DEFAULTAREAFLAGS
    bool defaultAreaFlagsGiven = false;
    std::uint32_t defaultNodeFlags = 0;         // DEFAULTNODEFLAGS
    bool defaultNodeFlagsGiven = false;
    std::optional<std::string> defaultNodeGroups;  // DEFAULTNODEGROUPS
    std::optional<std::string> deleteLog;       // DELETELOG
    std::string helpFile = "KELDRUN.USE";       // HELPFILE
    long hpfsSupport = 0;                       // HPFSSUPPORT
    NameList ignoreMsgsFrom;                    // IGNOREMSGSFROM
    bool ignorePasswordCase = false;            // IGNOREPASSWORDCASE
    bool keepFailedRequests = false;            // KEEPFAILEDREQUESTS
    std::optional<std::string> logFile;         // LOGFILE
    std::optional<std::string> netmail;         // NETMAIL (folder form)
    std::optional<std::string> newAreaFlags;    // NEWAREAFLAGS (joined text)
    char newAreaGroup = 0;                      // NEWAREAGROUP, 0 = none
    AddressList newAreaNodes;                   // NEWAREANODES, sorted
    AddressList newAreaNotifyNet;               // NEWAREANOTIFYNET, sorted
    NameList newAreaNotifyEcho;                 // NEWAREANOTIFYECHO
    std::optional<std::string> newAreaPath;     // NEWAREAPATH (folder form)
    std::optional<std::string> oldAreasCfg;     // OLDAREASCFG
    std::optional<std::string> rescanCommand;   // RESCANCOMMAND (joined text)
    std::uint32_t serial = 0;                   // SERIAL
    std::string squishCfg = "SQUISH.CFG";       // SQUISHCFG
    bool squishCfgGiven = false;
    std::optional<std::string> crashmailCfg;    // CRASHMAILCFG: the tosser's file in
                                                // place of SQUISH.CFG
    std::optional<std::string> fidoConfig;      // FIDOCONFIG: Husky's file, likewise

    // --- lists ------------------------------------------------------------------
    // Addresses the tosser's file defines as nodes, when the tosser links only
    // nodes it knows (tosserNodesListed); empty and unused otherwise.
    AddressList tosserNodes;
    bool tosserNodesListed = false;
    // Names whose netmail the tosser answers itself (its own robot).
    NameList tosserRobotNames;
    HuskyFacts husky;          // with FIDOCONFIG
    AreaList areas;            // ECHOAREA/NETAREA and SQUISH.CFG areas, by tag
    AreaList availableAreas;   // areas offered by uplinks
    FolderCache baseFolders;   // folders new message bases are made in
    NodeList nodes;            // NODEDEF/NODE, newest first
    LinkRequestQueue linkRequestQueue;

    // --- run state --------------------------------------------------------------
    std::string configFileName = "KELDRUN.CFG";
    bool helpRequested = false;
    bool traceMode = false;
    bool convertNodeLines = false;
    bool mainConfigChanged = false;
    bool squishConfigChanged = false;
    int normalExitLevel = 0;
    std::string reportText;     // result lines for the reply, each ended by CR
    bool linkRequestPending = false;
    bool notifyPending = false;
    // Lines the configuration readers could not read as meant (an address that
    // needed the main address before any ADDRESS); the configuration check fails.
    int configFaults = 0;
    // Node definitions the main reader did not take (a second definition of
    // an address): the rewrite writes them as comments.
    std::vector<ConfigPlace> ignoredNodeDefinitions;
    // The configuration files the readers read, for the writers.
    ConfigFiles configFiles;

    // The main address: the first own address; zeros while there is none.
    NetAddress mainAddress() const;
    // The tosser's file in effect: CRASHMAILCFG or FIDOCONFIG when given, else
    // SQUISHCFG.
    const std::string& tosserCfg() const {
        return crashmailCfg ? *crashmailCfg : fidoConfig ? *fidoConfig : squishCfg;
    }
    // The keyword by which the tosser's file defines a node it links.
    std::string_view tosserNodeKeyword() const { return fidoConfig ? "Link" : "NODE"; }
    bool isOwnAddress(const NetAddress& address) const;
    void queueLinkRequest(const NetAddress& destination,
                          const std::optional<NetAddress>& sender, std::string_view text);
};

// What a node may do with an area: 1 to 9.
enum AccessCode : int {
    AccessNotLinkable = 1,
    AccessNoGroup = 2,
    AccessLevelTooLow = 3,
    AccessReadManaged = 4,
    AccessFullManaged = 5,
    AccessOwnManaged = 6,
    AccessReadOffered = 7,
    AccessFullOffered = 8,
    AccessOwnOffered = 9,
};

AccessCode accessCheck(const Settings& settings, const AreaDef& area, const NodeDef& node);

}  // namespace keldrun
