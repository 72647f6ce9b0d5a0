// The message catalogue, compiled into the program. The texts are code page 437
// bytes: the umlauts are written as escapes (\x84 ä, \x94 ö, \x81 ü, \x9A Ü,
// \x8E Ä, \x99 Ö, \xE1 ß) so that no editor or compiler setting can change them.
// Escapes are closed with "" where a hex digit follows, as in "\x81" "ber".
#include "model/catalog.h"

#include <array>
#include <cstdio>

namespace keldrun {
namespace {

// Holds a constant table of German texts keyed by number and hands them out by name. At compile
// time the table is turned into an array with one slot per number, so a lookup at run time is a
// range check and one array access, with no search. One lookup form returns a view of the stored
// text; the other builds on it and returns a new string with a tail joined on. An unused number
// gives an empty text, not an error. The version text is formatted separately from two constants.
// Nothing here changes after compilation, so calls may come in any order.
constexpr int firstText = 256;
// Highest number in use, inclusive. It sizes the index and bounds the lookup, so a new text
// numbered 503 needs this raised as well. If its entry is added without that, makeIndex writes
// past the array during constant evaluation and the build stops. A Text name added to the enum
// without an entry stops nothing: its lookup just comes back empty.
constexpr int lastText = 502;
// Both version numbers are unsigned to match the %u conversions in versionText.
constexpr unsigned versionMajor = 2;
// Printed with at least two digits, so 3 reads as "03" and 10 would read as "10". Write it as
// plain 3: a leading zero makes a C++ literal octal, and 010 would come out as "08".
constexpr unsigned versionMinor = 3;

// One row of the source table: a number paired with its text. Rows are read only while the index
// is built; lookups go through the index instead. Keeping the number in the row means a text is
// tied to its name and not to its position, so rows can be moved or inserted without shifting
// other texts.
struct CatalogEntry {
    Text text;
    // Points at a string literal and owns nothing. The literal lives as long as the program, which
    // is what lets catalogText return a view without copying. The text ends at the first zero
    // byte, because the view's length is later measured from this pointer.
    const char* words;
};

// Row order has no effect on lookups, but each number should appear once: with two rows for one
// number the later one wins silently. Spaces and commas at the end of a text are part of it, since
// a tail is joined on with no separator. Texts with %u, %s or %d are handed out unfilled, so the
// conversions must agree in type and order with the arguments the caller formats. Not every
// percent sign is a placeholder: "%AVAIL" is a plain label, and as a printf format its %A would be
// taken for a floating-point conversion.
constexpr CatalogEntry entries[] = {
    {Text::ExitNoError, "Abbruch ohne Fehler"},
    {Text::ExitMainConfigMissing, "Fehler: Keldrun-Konfigurationsdatei nicht gefunden"},
    {Text::ExitSquishConfigMissing, "Fehler: Squish-Konfigurationsdatei nicht gefunden"},
    {Text::ExitConfigFaulty, "Fehler: Konfiguration nicht in Ordnung"},
    {Text::ExitCommandLineError, "Fehler in der Kommandozeile"},
    {Text::ExitUnknownError, "Fehler: Unbekannter Fehler"},
    {Text::DeniedGroupMismatch, "Zugriff verweigert,Gruppe stimmt nicht "},
    {Text::AreaNotPresent, "ist nicht vorhanden"},
    {Text::DeletingMessageFiles, "Message Dateien werden geloescht: "},
    {Text::CannotDeleteFile, "Fehler: Kann Datei nicht l\x94schen, "},
    {Text::SearchingPassthruWithoutDownlink, "Suche nach passthru Areas ohne Downlink"},
    {Text::SearchingNetmailForLinks, "Suche Netmail f\x81r Links"},
    {Text::EchomailSent, "Echomail gesendet: "},
    {Text::SearchingNotifyMail, "Suche Notify Mail"},
    {Text::AreasJustConnected, "Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:"},
    {Text::CannotOpenFile, "Fehler: Kann Datei nicht \x94" "ffnen, "},
    {Text::AreaDefinedTwice, "Fehler: Area ist doppelt vorhanden, "},
    {Text::CheckingConfig, "\x9A" "berpr\x81" "fe Konfiguration"},
    {Text::NetmailOrNetareaMissing, "Fehler: NETMAIL oder NETAREA fehlt !"},
    {Text::DefaultAreaDescrMissing, "Fehler: DEFAULTAREADESCR fehlt !"},
    {Text::OldAreasCfgMissing, "Fehler: OLDAREASCFG fehlt !"},
    {Text::NewAreaPathMissing, "Fehler: NEWAREAPATH fehlt !"},
    {Text::NewAreaFlagsMissing, "Fehler: NEWAREAFLAGS fehlt !"},
    {Text::NewAreaGroupMissing, "Fehler: NEWAREAGROUP fehlt !"},
    {Text::DefaultAreaFlagsMissing, "Fehler: DEFAULTAREAFLAGS fehlt !"},
    {Text::DefaultNodeFlagsMissing, "Fehler: DEFAULTNODEFLAGS fehlt !"},
    {Text::DefaultNodeGroupsMissing, "Fehler: DEFAULTNODEGROUPS fehlt !"},
    {Text::RescanCommandMissing, "Warnung: RESCANCOMMAND fehlt !"},
    {Text::PasswordMissing, "Fehler: Passwort fehlt, "},
    {Text::NoGroupsGiven, "Warnung: Keine Gruppen angegeben, "},
    {Text::NoFlagsGiven, "Warnung: Keine Flags angegeben, "},
    {Text::NoNodesGiven, "Warnung: Keine Nodes angegeben, "},
    {Text::NoDescriptionGiven, "Warnung: Keine Beschreibung angegeben, "},
    {Text::NoAreaFlagsGiven, "Warnung: Keine Area-Flags angegeben, "},
    {Text::NoAreaNameGiven, "Fehler: Kein Areaname angegeben,interner Fehler !"},
    {Text::NoPathGiven, "Fehler: Kein Pfad angegeben, "},
    {Text::NoGroupGiven, "Fehler: Keine Gruppe angegeben, "},
    {Text::AreaNotInMainConfig, "Fehler: Area ist nicht in KELDRUN-Konfigurationsdatei, "},
    {Text::AreaNotInSquishConfig, "Fehler: Area ist nicht in SQUISH-Konfigurationsdatei, "},
    {Text::NetmailSent, "Netmail gesendet:"},
    {Text::CreatingArea, "Erstelle Area: "},
    {Text::SendingHelpText, "Sende Hilfetext"},
    {Text::HelpTextSubject, "KELDRUN Hilfetext"},
    {Text::HelpTextOnItsWay, "Hilfetext ist unterwegs"},
    {Text::HelpTextMissing, "Hilfetext ist nicht vorhanden"},
    {Text::DeletingUnlinkedArea, "L\x94sche nicht aufgeschaltete Area: "},
    {Text::NewAreaSubject, "neue Area"},
    {Text::CannotReadFile, "Fehler: Kann Datei nicht lesen, "},
    {Text::ReplySubject, "Antwort auf Anfrage"},
    {Text::SearchingNetmailForRobot, "Suche Netmail f\x81r Keldrun , "},
    {Text::UnknownParameter, "Fehler: Unbekannter Parameter, "},
    {Text::UnknownCommand, "Fehler: Unbekanntes Kommando, "},
    {Text::UnknownKeyword, "Fehler: Unbekanntes Schl\x81sselwort, "},
    {Text::Reading, "Lese: "},
    {Text::AreaHasUFlag, "Warnung: Area hat U Flag , "},
    {Text::Saving, "Sichere: "},
    {Text::NoMatchingAreas, "Keine passenden Areas gefunden"},
    {Text::ListOfExistingAreas, "\x9A" "bersicht der vorhandenen Areas"},
    {Text::ListOfLinkedAreas, "\x9A" "bersicht der aufgeschalteten Areas"},
    {Text::DeniedSuperuserOnly, "Zugriff verweigert , nur fuer Superuser"},
    {Text::NoAreaGiven, "Fehler: Keine Area angegeben !"},
    {Text::LinkNodeHeading, "Node aufschalten"},
    {Text::UnlinkNodeHeading, "Node abschalten"},
    {Text::DeniedLevelMismatch, "Zugriff verweigert , Level stimmt nicht"},
    {Text::WritingAreasBbs, "AREAS.BBS erstellen"},
    {Text::TakingDescriptions, "Beschreibungen einf\x81gen"},
    {Text::NoFileNameGiven, "Fehler: Kein Dateiname angegeben !"},
    {Text::NotifyOn, "Notify an"},
    {Text::NotifyOff, "Notify aus"},
    {Text::ListOfUplinkAreas, "\x9A" "bersicht aller erh\x84ltlichen Areas"},
    {Text::HelpOptionN, "   -n     NODE --> NODEDEF"},
    {Text::RescanDeniedSuperuser, "Rescan Superuser verweigert"},
    {Text::RescanDenied, "Rescan verweigert"},
    {Text::RescanDeniedPassive, "ist passiv , Rescan verweigert"},
    {Text::RescanDeniedUnlinked, "ist abgeschaltet , Rescan verweigert"},
    {Text::UnknownPassword, "Passwort ist unbekannt: "},
    {Text::AddressNotDefined, "Adresse ist nicht definiert, "},
    {Text::SendingAvailMail, "Sende Availablemail "},
    {Text::AreasHandled, "Areas bearbeitet"},
    {Text::PasswordChanged, "Passwort ge\x84ndert"},
    {Text::RescanDone, "Rescan durchgef\x81hrt"},
    {Text::WrongCommandFormat, "Fehler: Falsches Kommando Format"},
    {Text::RescanCommandFailed, "System meldet Fehler beim Rescan :"},
    {Text::DeniedNoUFlag, "Zugriff verweigert , U-Flag fehlt"},
    {Text::NodeNotDefined, "Fehler: Node nicht definiert "},
    {Text::DeletingArea, "L\x94sche Area "},
    {Text::AreaRenamed, "Area umbenannt"},
    {Text::NewAreaExists, "Fehler: neue Area bereits vorhanden"},
    {Text::ExitMessageBase, "Fehler: Kann MSGAPI.DLL nicht \x94" "ffnen !"},
    {Text::CannotOpenArea, "Fehler: Kann Area nicht \x94" "ffnen "},
    {Text::CannotRenameFile, "Fehler: Kann Datei nicht umbenennen, "},
    {Text::ExitConfigNotSaved, "Fehler beim Sichern der Konfiguration !"},
    {Text::NoAddressGiven, "Fehler: Keine Adresse angegeben !"},
    {Text::SendingListMail, "Sende Listmail "},
    {Text::SendingQueryMail, "Sende Querymail "},
    {Text::AreasChangedCount, "%u Areas ge\x84ndert"},
    {Text::GlobalChange, "Globale \x8E" "nderung"},
    {Text::TooFewParameters, "Zu wenig Parameter !"},
    {Text::WaitingForOtherProcess, "Warte auf anderen Prozess..."},
    {Text::SearchingBadmail, "Suche Badmail"},
    {Text::CreateAreaHeading, "Erstelle Area"},
    {Text::NoPathEntry, "Keinen PATH Eintrag gefunden"},
    {Text::NoAreaEntry, "Keinen AREA Eintrag gefunden"},
    {Text::CommandHelpChange, "Kommando CHANGE: Globale \x8E" "nderungen"},
    {Text::CommandHelpChangeSyntax, "KELDRUN CHANGE NODE OLD-ADR NEW-ADR"},
    {Text::ConfirmCommand, "JKommando ausf\x81hren (J/N) ?"},
    {Text::StateActive, "aktiv"},
    {Text::StatePassive, "passiv"},
    {Text::StatePassthru, "passthru"},
    {Text::StateUnlinked, "abgeschaltet"},
    {Text::StateReadOnly, "nur Lesen"},
    {Text::OrderedAutomatically, "automatisch bestellt"},
    {Text::AreaDeleted, "geloescht"},
    {Text::AreaCreated, "erstellt"},
    {Text::HelpUsage, "\nAufruf : KELDRUN Kommando Parameter"},
    {Text::HelpCommandsHeading, "Kommando:"},
    {Text::HelpDelete, " delete   L\x94sche passthru Areas ohne Downlink"},
    {Text::HelpScan, " scan     Suche Netmail"},
    {Text::HelpScandel, " scandel  Scan und delete zusammen"},
    {Text::HelpBad, " bad      Suche Badmail"},
    {Text::HelpList, " list     Schicke Liste vorhandener Areas"},
    {Text::HelpQuery, " query    Schicke Liste aufgeschalteter Areas"},
    {Text::HelpKill, " kill     L\x94sche Area"},
    {Text::HelpCreate, " create   Erstelle Area"},
    {Text::HelpLink, " link     Node auf Area schalten"},
    {Text::HelpUnlink, " unlink   Node von Area abschalten"},
    {Text::HelpArea, " area     AREAS.BBS erstellen"},
    {Text::HelpDescribe, " describe Beschreibung aus AREAS.BBS \x81" "bernehmen"},
    {Text::HelpChange, " change   Globale \x8E" "nderungen"},
    {Text::HelpHelp, " help     Diese Hilfe zeigen"},
    {Text::HelpParametersHeading, "Parameter:"},
    {Text::HelpOptionH, "   -h     Hilfe \x81" "ber Kommando zeigen"},
    {Text::HelpOptionC, "   -c     Konfigurationsdatei angeben"},
    {Text::HelpOptionQ, "   -qn    Bildschirmausgabe n=(1..15)"},
    {Text::CommandHelpBad, "Kommando BAD: Durchsuchen der Badmailarea\nKELDRUN BAD"},
    // The example uplink is a node of the own net, as on the help of a hub.
    {Text::CommandHelpCreate,
     "Kommando CREATE: Area erstellen\n"
     "KELDRUN CREATE AREATAG UPLINK \"Beschreibung\"\n"
     "KELDRUN CREATE OS2.GER 2:240/5 \"Beschreibung\""},
    {Text::CommandHelpList,
     "Kommando LIST: Sende Liste aller Areas\n"
     "KELDRUN LIST ADRESSE [NETAREA]"},
    {Text::CommandHelpScan, "Kommando SCAN: Durchsuchen der Netmailareas\nKELDRUN SCAN"},
    {Text::CommandHelpDelete,
     "Kommando DELETE: L\x94schen von nicht passthru Areas\n"
     "KELDRUN DELETE"},
    {Text::CommandHelpQuery,
     "Kommando QUERY: Sende Liste aller aktiven Areas\n"
     "KELDRUN QUERY ADRESSE [NETAREA]"},
    {Text::CommandHelpKill, "Kommando KILL: L\x94schen einer Area\nKELDRUN KILL AREATAG"},
    {Text::CommandHelpLink,
     "Kommando LINK: Node auf Area aufschalten\n"
     "KELDRUN LINK AREATAG ADRESSE"},
    {Text::CommandHelpUnlink,
     "Kommando UNLINK: Node von Area abschalten\n"
     "KELDRUN UNLINK AREATAG ADRESSE"},
    {Text::CommandHelpArea,
     "Kommando AREA: AREAS.BBS erstellen\n"
     "KELDRUN AREA AREAS.BBS [MODE] [GROUPS]"},
    {Text::CommandHelpDescribe,
     "Kommando DESCRIBE: Areabeschreibung aus AREAS.BBS \x81" "bernehmen\n"
     "KELDRUN DESCRIBE AREAS.BBS [OVER]"},
    {Text::CommandHelpAvail,
     "Kommando AVAIL: Sende Liste aller verf\x81gbaren Areas\n"
     "KELDRUN AVAIL ADRESSE [NETAREA]"},
    {Text::EntriesFoundCount, "[%u] Eintr\x84ge gefunden"},
    {Text::PauseNodeHeading, "Pause Node"},
    {Text::CommandHelpPause,
     "Kommando PAUSE: Setzt Areagruppen passiv f\x81r einen Node\n"
     "KELDRUN PAUSE ADRESSE [GRUPPEN]"},
    {Text::HelpPause, " pause    setzt Node passiv"},
    {Text::HelpActive, " active   setzt Node aktiv"},
    {Text::CommandHelpActive,
     "Kommando ACTIVE: Setzt Areagruppen aktiv f\x81r einen Node\n"
     "KELDRUN ACTIVE ADRESSE [GRUPPEN]"},
    {Text::ActiveNodeHeading, "Aktiv Node"},
    {Text::ListLegend, "\r * linked\r # passive\r ~ read-only"},
    {Text::DeniedNoIFlag, "Zugriff verweigert , I-Flag fehlt"},
    {Text::HelpAvail, " avail    Schicke Liste der Uplink-Areas"},
    {Text::RescanAreaHeading, "Rescan Area"},
    {Text::HelpRescan, " rescan   Rescan einer Area"},
    {Text::CommandHelpRescan, "Kommando RESCAN: Rescan einer Area\nKELDRUN RESCAN AREA NODE"},
    {Text::ProcessingNode, "Bearbeite Node "},
    {Text::HelpOptionW, "   -w     Schreiben der CFGs"},
    // The texts this system added: its own checks and refusals.
    {Text::CannotOpenMessage, "Kann Msg nicht \x94" "ffnen: "},
    {Text::OfferedAreaNotFound, "Area: %s nicht gefunden"},
    {Text::BothTosserConfigs, "Fehler: SQUISHCFG und CRASHMAILCFG zusammen, nur eins erlaubt !"},
    {Text::WarningNoNodeInTosserConfig, "Warnung: Kein %s in "},
    {Text::ErrorNoNodeInTosserConfig, "Fehler: Kein %s in "},
    {Text::NotEntered, ", nicht eingetragen, "},
    {Text::TosserRobotNameIsOurs, "Warnung: AREAFIXNAME ist ein Name des Robots, "},
    {Text::DeniedNotInTosserConfig, "Zugriff verweigert , kein %s in "},
    {Text::DeniedNodeBanned, "Zugriff verweigert , Node gesperrt"},
    {Text::DeniedAreaMandatory, "Zugriff verweigert , Area ist Pflicht"},
    {Text::InvalidValueRefused, "Fehler: Ung\x81ltiger Wert abgelehnt, "},
    {Text::InvalidAddressRefused, "Fehler: Ung\x81ltige Adresse abgelehnt, "},
    {Text::InvalidAreaNameRefused, "Fehler: Ung\x81ltiger Areaname abgelehnt, "},
    {Text::AddressWithoutZone, "Fehler: Adresse ohne Zone vor der ersten ADDRESS-Zeile, "},
    {Text::NodeDefinedTwice, "Fehler: Node ist doppelt vorhanden, "},
    {Text::NodeAlreadyDefined, "Fehler: Node ist bereits definiert, "},
    {Text::AddressIsOwn, "Fehler: Adresse ist eigene Adresse, "},
    {Text::IncludeAlreadyBeingRead, "Fehler: Datei wird schon gelesen, INCLUDE abgelehnt, "},
    {Text::IncludeAlreadyRead, "Warnung: Datei wurde schon gelesen, INCLUDE doppelt, "},
    {Text::NotRegularFileNotRead, "Fehler: Keine normale Datei, nicht gelesen, "},
    {Text::NotRegularFileNotSaved, "Fehler: Keine normale Datei, nicht gesichert, "},
    {Text::FileWriteProtectedNotSaved, "Fehler: Datei ist schreibgesch\x81tzt, nicht gesichert, "},
    {Text::IncludeAlreadyBeingSaved, "Fehler: Datei wird schon gesichert, INCLUDE abgelehnt, "},
    {Text::IncludeAlreadySaved, "Warnung: Datei ist schon gesichert, INCLUDE doppelt, "},
    {Text::FileChangedSinceRead,
     "Fehler: Datei wurde seit dem Lesen ge\x84ndert, nichts gesichert, "},
    {Text::IneffectiveLineKeptAsComment, "Fehler: Nicht wirksame Zeile als Kommentar gesichert "},
    {Text::InterruptedSaveFinished,
     "Fehler: Sicherung eines abgebrochenen Laufs beendet, %d Dateien, "},
    {Text::ConfigNotSavedNoMail,
     "Fehler: Konfiguration nicht gesichert, keine Mail geschrieben, Anfragen bleiben liegen"},
    {Text::FileBelongsToConfig,
     "Fehler: Datei geh\x94rt zur Konfiguration, Liste nicht geschrieben, "},
    {Text::PathTooLongAreaRefused, "Fehler: Pfad zu lang, Area abgelehnt, "},
    {Text::MessageBaseKept, "Messagebase bereits vorhanden, bleibt wie sie ist: "},
    {Text::PathEntryDamaged, "Fehler: PATH Eintrag besch\x84" "digt, "},
    {Text::PacketOriginDamaged, "Fehler: PKTORIG Eintrag besch\x84" "digt, "},
    {Text::NoNumberAfterHighest,
     "Fehler: Keine Nummer unter 65536 frei nach der h\x94" "chsten, nehme freie L\x81" "cken, "},
    {Text::NoNumberLeft, "Fehler: Keine Nummer unter 65536 frei, "},
    {Text::ReplyNotWritten, "Fehler: Antwort nicht geschrieben, Anfrage bleibt liegen, "},
    // The %INFO reply.
    {Text::InfoAddress, "Adresse"},
    {Text::InfoSysop, "Sysop"},
    {Text::InfoGroups, "Gruppen"},
    {Text::InfoLevel, "Level"},
    {Text::InfoRescan, "Rescan"},
    {Text::InfoAvail, "%AVAIL"},
    {Text::InfoCreateAreas, "Areas anlegen"},
    {Text::InfoMailAttributes, "Mailattribute"},
    {Text::InfoNotify, "Notify"},
    {Text::InfoAreas, "Areas"},
    {Text::InfoBanned, "Gesperrt"},
    {Text::InfoMandatory, "Pflicht"},
    {Text::InfoAllowed, "erlaubt"},
    {Text::InfoNotAllowed, "nicht erlaubt"},
    {Text::InfoNotGiven, "nicht angegeben"},
    {Text::InfoNone, "keine"},
    {Text::InfoReadOnlyGroup, " (nur Lesen)"},
    {Text::InfoOn, "an"},
    {Text::InfoOff, "aus"},
    {Text::InfoAreaCounts, "%u aufgeschaltet, %u aktiv, %u passiv"},
    {Text::InfoCrash, "Crash"},
    {Text::InfoHold, "Hold"},
    {Text::InfoKillSent, "Kill/Sent"},
    {Text::InfoPrivate, "Privat"},
    // Husky's fidoconfig as the tosser's file.
    {Text::FidoConfigBesideOthers,
     "Fehler: FIDOCONFIG neben SQUISHCFG oder CRASHMAILCFG, nur eins erlaubt !"},
    {Text::LineDependsOnSetOrIf,
     "Fehler: Zeile h\x84ngt von set, if oder [Variable] ab, nicht ge\x84ndert, "},
    {Text::LinkFromDefaults, "Fehler: Link aus EchoAreaDefaults, nicht ge\x84ndert, "},
    {Text::TagIsLocalArea, "Fehler: Tag ist schon LocalArea, Area abgelehnt, "},
    {Text::JamNetmailArea, "Warnung: NetmailArea im JAM-Format, KELDRUN liest sie noch nicht, "},
    {Text::HptRobotName, "Warnung: hpt beantwortet diesen Robot-Namen selbst, "},
    // ADOPT.
    {Text::HelpAdopt, " adopt    Areas der Tosser-Konfiguration \x81" "bernehmen"},
    {Text::CommandHelpAdopt,
     "Kommando ADOPT: Areas der Tosser-Konfiguration \x81" "bernehmen\nKELDRUN ADOPT"},
    {Text::AdoptingArea, "\x9A" "bernehme Area: "},
    {Text::AreasAdopted, "[%u] Areas \x81" "bernommen"},
    {Text::AdoptingAreas, "Areas der Tosser-Konfiguration \x81" "bernehmen"},
};

// Lookup by number: one slot per number of the catalogue's range.
constexpr auto makeIndex() {
    // The size is 502 - 256 + 1 = 247 slots, both ends included. The empty braces set every slot
    // to null, and null is the mark for a number without a text. Without them the gaps in the
    // numbering, such as 266 or 274, would have no defined value for catalogText to test.
    std::array<const char*, lastText - firstText + 1> index{};
    // The slot is the number minus firstText: ExitNoError, 261, goes to slot 5 and AdoptingAreas,
    // 502, to slot 246, the last one. The cast is needed because an enum class does not convert to
    // int by itself. Only the pointer is stored, so the index and the table share the same
    // literals.
    for (const auto& entry : entries) index[static_cast<int>(entry.text) - firstText] = entry.words;
    return index;
}

// Being constexpr, this forces makeIndex to run in the compiler, which is what turns an entry
// outside the range into a build error instead of a stray write. It also means the index is ready
// before any run-time initialisation, so catalogText can be used even from the constructors of
// global objects.
constexpr auto textIndex = makeIndex();

}  // namespace

// Returns a view of the literal itself, so the result stays valid for the whole run and need not
// be copied to be kept. For an unused number the view is empty and its data() is null, so test for
// empty before passing data() to a function that expects a C string.
std::string_view catalogText(Text textName) {
    const int n = static_cast<int>(textName);
    // Text has int as its fixed underlying type, so a cast can produce any int, not just the named
    // values. Both limits are checked before the subtraction is used as an index: 503 would give
    // slot 247, one past the end, and 255 would give -1, which becomes a huge unsigned index.
    if (n < firstText || n > lastText) return {};
    const char* text = textIndex[n - firstText];
    // A number inside the range can still be a gap: 266 maps to slot 10, which no entry fills. The
    // null test has to come first because building a string_view from a null pointer is undefined;
    // it would try to measure the length of a string that is not there.
    return text ? std::string_view(text) : std::string_view();
}

// Returns a string of its own, independent of both the catalogue and the memory behind tail. For
// an unused number the result is the tail alone, and with an empty tail it is simply a copy of the
// text.
std::string catalogText(Text textName, std::string_view tail) {
    // The conversion has to be spelled out, since std::string does not convert implicitly from a
    // string_view. The copy is needed because the literal itself cannot be extended.
    std::string text(catalogText(textName));
    // Nothing is put between the two parts: CannotDeleteFile with "a.msg" ends in ", a.msg" only
    // because the entry ends in a comma and a space, while NetmailSent ends in a bare colon and
    // the tail follows it at once. The tail's bytes are added unchanged, with no conversion to
    // code page 437, and placeholders in the text are not filled.
    text.append(tail);
    return text;
}

std::string versionText() {
    // "2.03" needs five bytes with its closing zero, so there is ample room. snprintf is given the
    // size and would cut a longer text to 15 characters rather than write past the end.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", versionMajor, versionMinor);
    // The return type turns the buffer into a std::string, copying up to the closing zero, so the
    // caller never holds a pointer to this local array.
    return text;
}

}  // namespace keldrun
