// The message catalogue: the program's numbered texts, as code page 437 bytes.
// Every text a user sees comes from here, often followed directly by a file
// name, tag or address (CannotOpenFile followed by the name is exactly that
// concatenation). Code names a text by its Text name; the number beside each
// name is the text's number in the catalogue (256 to 431 the program's
// traditional texts, from 432 on the ones this system added).
#pragma once

#include <string>
#include <string_view>

namespace keldrun {

// The texts by name; the comment gives each text as it reads (/ for a line end).
enum class Text : int {
    ExitNoError = 261,                       // Abbruch ohne Fehler
    ExitMainConfigMissing = 262,             // Fehler: Keldrun-Konfigurationsdatei nicht gefunden
    ExitSquishConfigMissing = 263,           // Fehler: Squish-Konfigurationsdatei nicht gefunden
    ExitConfigFaulty = 264,                  // Fehler: Konfiguration nicht in Ordnung
    ExitCommandLineError = 265,              // Fehler in der Kommandozeile
    ExitUnknownError = 267,                  // Fehler: Unbekannter Fehler
    DeniedGroupMismatch = 268,               // Zugriff verweigert,Gruppe stimmt nicht
    AreaNotPresent = 269,                    // ist nicht vorhanden
    DeletingMessageFiles = 270,              // Message Dateien werden geloescht:
    CannotDeleteFile = 271,                  // Fehler: Kann Datei nicht löschen,
    SearchingPassthruWithoutDownlink = 272,  // Suche nach passthru Areas ohne Downlink
    SearchingNetmailForLinks = 273,          // Suche Netmail für Links
    EchomailSent = 275,                      // Echomail gesendet:
    SearchingNotifyMail = 276,               // Suche Notify Mail
    AreasJustConnected = 277,                // Die folgende(n) Area(s) wurde(n) gerade aufgescha...
    CannotOpenFile = 278,                    // Fehler: Kann Datei nicht öffnen,
    AreaDefinedTwice = 279,                  // Fehler: Area ist doppelt vorhanden,
    CheckingConfig = 280,                    // Überprüfe Konfiguration
    NetmailOrNetareaMissing = 281,           // Fehler: NETMAIL oder NETAREA fehlt !
    DefaultAreaDescrMissing = 282,           // Fehler: DEFAULTAREADESCR fehlt !
    OldAreasCfgMissing = 284,                // Fehler: OLDAREASCFG fehlt !
    NewAreaPathMissing = 285,                // Fehler: NEWAREAPATH fehlt !
    NewAreaFlagsMissing = 286,               // Fehler: NEWAREAFLAGS fehlt !
    NewAreaGroupMissing = 287,               // Fehler: NEWAREAGROUP fehlt !
    DefaultAreaFlagsMissing = 288,           // Fehler: DEFAULTAREAFLAGS fehlt !
    DefaultNodeFlagsMissing = 289,           // Fehler: DEFAULTNODEFLAGS fehlt !
    DefaultNodeGroupsMissing = 290,          // Fehler: DEFAULTNODEGROUPS fehlt !
    RescanCommandMissing = 291,              // Warnung: RESCANCOMMAND fehlt !
    PasswordMissing = 292,                   // Fehler: Passwort fehlt,
    NoGroupsGiven = 293,                     // Warnung: Keine Gruppen angegeben,
    NoFlagsGiven = 294,                      // Warnung: Keine Flags angegeben,
    NoNodesGiven = 296,                      // Warnung: Keine Nodes angegeben,
    NoDescriptionGiven = 297,                // Warnung: Keine Beschreibung angegeben,
    NoAreaFlagsGiven = 298,                  // Warnung: Keine Area-Flags angegeben,
    NoAreaNameGiven = 299,                   // Fehler: Kein Areaname angegeben,interner Fehler !
    NoPathGiven = 300,                       // Fehler: Kein Pfad angegeben,
    NoGroupGiven = 301,                      // Fehler: Keine Gruppe angegeben,
    AreaNotInMainConfig = 302,               // Fehler: Area ist nicht in KELDRUN-Konfigurationsd...
    AreaNotInSquishConfig = 303,             // Fehler: Area ist nicht in SQUISH-Konfigurationsda...
    NetmailSent = 304,                       // Netmail gesendet:
    CreatingArea = 305,                      // Erstelle Area:
    SendingHelpText = 306,                   // Sende Hilfetext
    HelpTextSubject = 307,                   // KELDRUN Hilfetext
    HelpTextOnItsWay = 308,                  // Hilfetext ist unterwegs
    HelpTextMissing = 309,                   // Hilfetext ist nicht vorhanden
    DeletingUnlinkedArea = 311,              // Lösche nicht aufgeschaltete Area:
    NewAreaSubject = 312,                    // neue Area
    CannotReadFile = 313,                    // Fehler: Kann Datei nicht lesen,
    ReplySubject = 314,                      // Antwort auf Anfrage
    SearchingNetmailForRobot = 315,          // Suche Netmail für Keldrun ,
    UnknownParameter = 316,                  // Fehler: Unbekannter Parameter,
    UnknownCommand = 317,                    // Fehler: Unbekanntes Kommando,
    UnknownKeyword = 318,                    // Fehler: Unbekanntes Schlüsselwort,
    Reading = 319,                           // Lese:
    AreaHasUFlag = 320,                      // Warnung: Area hat U Flag ,
    Saving = 321,                            // Sichere:
    NoMatchingAreas = 322,                   // Keine passenden Areas gefunden
    ListOfExistingAreas = 323,               // Übersicht der vorhandenen Areas
    ListOfLinkedAreas = 324,                 // Übersicht der aufgeschalteten Areas
    DeniedSuperuserOnly = 325,               // Zugriff verweigert , nur fuer Superuser
    NoAreaGiven = 326,                       // Fehler: Keine Area angegeben !
    LinkNodeHeading = 327,                   // Node aufschalten
    UnlinkNodeHeading = 328,                 // Node abschalten
    DeniedLevelMismatch = 329,               // Zugriff verweigert , Level stimmt nicht
    WritingAreasBbs = 330,                   // AREAS.BBS erstellen
    TakingDescriptions = 331,                // Beschreibungen einfügen
    NoFileNameGiven = 332,                   // Fehler: Kein Dateiname angegeben !
    NotifyOn = 333,                          // Notify an
    NotifyOff = 334,                         // Notify aus
    ListOfUplinkAreas = 335,                 // Übersicht aller erhältlichen Areas
    HelpOptionN = 336,                       //    -n     NODE --> NODEDEF
    RescanDeniedSuperuser = 337,             // Rescan Superuser verweigert
    RescanDenied = 338,                      // Rescan verweigert
    RescanDeniedPassive = 339,               // ist passiv , Rescan verweigert
    RescanDeniedUnlinked = 340,              // ist abgeschaltet , Rescan verweigert
    UnknownPassword = 341,                   // Passwort ist unbekannt:
    AddressNotDefined = 342,                 // Adresse ist nicht definiert,
    SendingAvailMail = 343,                  // Sende Availablemail
    AreasHandled = 344,                      // Areas bearbeitet
    PasswordChanged = 345,                   // Passwort geändert
    RescanDone = 346,                        // Rescan durchgeführt
    WrongCommandFormat = 347,                // Fehler: Falsches Kommando Format
    RescanCommandFailed = 348,               // System meldet Fehler beim Rescan :
    DeniedNoUFlag = 349,                     // Zugriff verweigert , U-Flag fehlt
    NodeNotDefined = 350,                    // Fehler: Node nicht definiert
    DeletingArea = 351,                      // Lösche Area
    AreaRenamed = 352,                       // Area umbenannt
    NewAreaExists = 353,                     // Fehler: neue Area bereits vorhanden
    ExitMessageBase = 354,                   // Fehler: Kann MSGAPI.DLL nicht öffnen !
    CannotOpenArea = 355,                    // Fehler: Kann Area nicht öffnen
    CannotRenameFile = 356,                  // Fehler: Kann Datei nicht umbenennen,
    ExitConfigNotSaved = 357,                // Fehler beim Sichern der Konfiguration !
    NoAddressGiven = 359,                    // Fehler: Keine Adresse angegeben !
    SendingListMail = 360,                   // Sende Listmail
    SendingQueryMail = 361,                  // Sende Querymail
    AreasChangedCount = 362,                 // %u Areas geändert
    GlobalChange = 363,                      // Globale Änderung
    TooFewParameters = 364,                  // Zu wenig Parameter !
    WaitingForOtherProcess = 365,            // Warte auf anderen Prozess...
    SearchingBadmail = 366,                  // Suche Badmail
    CreateAreaHeading = 367,                 // Erstelle Area
    NoPathEntry = 370,                       // Keinen PATH Eintrag gefunden
    NoAreaEntry = 371,                       // Keinen AREA Eintrag gefunden
    CommandHelpChange = 372,                 // Kommando CHANGE: Globale Änderungen
    CommandHelpChangeSyntax = 373,           // KELDRUN CHANGE NODE OLD-ADR NEW-ADR
    ConfirmCommand = 374,                    // JKommando ausführen (J/N) ?
    StateActive = 375,                       // aktiv
    StatePassive = 376,                      // passiv
    StatePassthru = 377,                     // passthru
    StateUnlinked = 378,                     // abgeschaltet
    StateReadOnly = 379,                     // nur Lesen
    OrderedAutomatically = 381,              // automatisch bestellt
    AreaDeleted = 382,                       // geloescht
    AreaCreated = 383,                       // erstellt
    HelpUsage = 384,                         //  / Aufruf : KELDRUN Kommando Parameter
    HelpCommandsHeading = 385,               // Kommando:
    HelpDelete = 386,                        //  delete   Lösche passthru Areas ohne Downlink
    HelpScan = 387,                          //  scan     Suche Netmail
    HelpScandel = 388,                       //  scandel  Scan und delete zusammen
    HelpBad = 389,                           //  bad      Suche Badmail
    HelpList = 390,                          //  list     Schicke Liste vorhandener Areas
    HelpQuery = 391,                         //  query    Schicke Liste aufgeschalteter Areas
    HelpKill = 392,                          //  kill     Lösche Area
    HelpCreate = 393,                        //  create   Erstelle Area
    HelpLink = 394,                          //  link     Node auf Area schalten
    HelpUnlink = 395,                        //  unlink   Node von Area abschalten
    HelpArea = 396,                          //  area     AREAS.BBS erstellen
    HelpDescribe = 397,                      //  describe Beschreibung aus AREAS.BBS übernehmen
    HelpChange = 398,                        //  change   Globale Änderungen
    HelpHelp = 399,                          //  help     Diese Hilfe zeigen
    HelpParametersHeading = 400,             // Parameter:
    HelpOptionH = 401,                       //    -h     Hilfe über Kommando zeigen
    HelpOptionC = 402,                       //    -c     Konfigurationsdatei angeben
    HelpOptionQ = 403,                       //    -qn    Bildschirmausgabe n=(1..15)
    CommandHelpBad = 404,                    // Kommando BAD: Durchsuchen der Badmailarea / KELDR...
    CommandHelpCreate = 405,                 // Kommando CREATE: Area erstellen / KELDRUN CREATE...
    CommandHelpList = 406,                   // Kommando LIST: Sende Liste aller Areas / KELDRUN...
    CommandHelpScan = 407,                   // Kommando SCAN: Durchsuchen der Netmailareas / KEL...
    CommandHelpDelete = 408,                 // Kommando DELETE: Löschen von nicht passthru Areas...
    CommandHelpQuery = 409,                  // Kommando QUERY: Sende Liste aller aktiven Areas /...
    CommandHelpKill = 410,                   // Kommando KILL: Löschen einer Area / KELDRUN KILL...
    CommandHelpLink = 411,                   // Kommando LINK: Node auf Area aufschalten / KELDRU...
    CommandHelpUnlink = 412,                 // Kommando UNLINK: Node von Area abschalten / KELDR...
    CommandHelpArea = 413,                   // Kommando AREA: AREAS.BBS erstellen / KELDRUN AREA...
    CommandHelpDescribe = 414,               // Kommando DESCRIBE: Areabeschreibung aus AREAS.BBS...
    CommandHelpAvail = 415,                  // Kommando AVAIL: Sende Liste aller verfügbaren Are...
    EntriesFoundCount = 416,                 // [%u] Einträge gefunden
    PauseNodeHeading = 417,                  // Pause Node
    CommandHelpPause = 418,                  // Kommando PAUSE: Setzt Areagruppen passiv für eine...
    HelpPause = 419,                         //  pause    setzt Node passiv
    HelpActive = 420,                        //  active   setzt Node aktiv
    CommandHelpActive = 421,                 // Kommando ACTIVE: Setzt Areagruppen aktiv für eine...
    ActiveNodeHeading = 422,                 // Aktiv Node
    ListLegend = 423,                        //  /  * linked /  # passive /  ~ read-only
    DeniedNoIFlag = 424,                     // Zugriff verweigert , I-Flag fehlt
    HelpAvail = 425,                         //  avail    Schicke Liste der Uplink-Areas
    RescanAreaHeading = 426,                 // Rescan Area
    HelpRescan = 427,                        //  rescan   Rescan einer Area
    CommandHelpRescan = 428,                 // Kommando RESCAN: Rescan einer Area / KELDRUN RESC...
    ProcessingNode = 429,                    // Bearbeite Node
    HelpOptionW = 430,                       //    -w     Schreiben der CFGs
    // The texts this system added.
    CannotOpenMessage = 432,                  // Kann Msg nicht öffnen:
    OfferedAreaNotFound = 433,                // Area: %s nicht gefunden
    BothTosserConfigs = 434,                  // Fehler: SQUISHCFG und CRASHMAILCFG zusammen, nur...
    WarningNoNodeInTosserConfig = 435,        // Warnung: Kein %s in (NODE, Link)
    ErrorNoNodeInTosserConfig = 436,          // Fehler: Kein %s in (NODE, Link)
    NotEntered = 437,                         // , nicht eingetragen,
    TosserRobotNameIsOurs = 438,              // Warnung: AREAFIXNAME ist ein Name des Robots,
    DeniedNotInTosserConfig = 439,            // Zugriff verweigert , kein %s in (NODE, Link)
    DeniedNodeBanned = 440,                   // Zugriff verweigert , Node gesperrt
    DeniedAreaMandatory = 441,                // Zugriff verweigert , Area ist Pflicht
    InvalidValueRefused = 442,                // Fehler: Ungültiger Wert abgelehnt,
    InvalidAddressRefused = 443,              // Fehler: Ungültige Adresse abgelehnt,
    InvalidAreaNameRefused = 444,             // Fehler: Ungültiger Areaname abgelehnt,
    AddressWithoutZone = 445,                 // Fehler: Adresse ohne Zone vor der ersten ADDRESS...
    NodeDefinedTwice = 446,                   // Fehler: Node ist doppelt vorhanden,
    NodeAlreadyDefined = 447,                 // Fehler: Node ist bereits definiert,
    AddressIsOwn = 448,                       // Fehler: Adresse ist eigene Adresse,
    IncludeAlreadyBeingRead = 449,            // Fehler: Datei wird schon gelesen, INCLUDE abgele...
    IncludeAlreadyRead = 450,                 // Warnung: Datei wurde schon gelesen, INCLUDE dopp...
    NotRegularFileNotRead = 451,              // Fehler: Keine normale Datei, nicht gelesen,
    NotRegularFileNotSaved = 452,             // Fehler: Keine normale Datei, nicht gesichert,
    FileWriteProtectedNotSaved = 453,         // Fehler: Datei ist schreibgeschützt, nicht gesich...
    IncludeAlreadyBeingSaved = 454,           // Fehler: Datei wird schon gesichert, INCLUDE abge...
    IncludeAlreadySaved = 455,                // Warnung: Datei ist schon gesichert, INCLUDE dopp...
    FileChangedSinceRead = 456,               // Fehler: Datei wurde seit dem Lesen geändert, nic...
    IneffectiveLineKeptAsComment = 457,       // Fehler: Nicht wirksame Zeile als Kommentar gesic...
    InterruptedSaveFinished = 458,            // Fehler: Sicherung eines abgebrochenen Laufs been...
    ConfigNotSavedNoMail = 459,               // Fehler: Konfiguration nicht gesichert, keine Mai...
    FileBelongsToConfig = 460,                // Fehler: Datei gehört zur Konfiguration, Liste ni...
    PathTooLongAreaRefused = 461,             // Fehler: Pfad zu lang, Area abgelehnt,
    MessageBaseKept = 462,                    // Messagebase bereits vorhanden, bleibt wie sie ist:
    PathEntryDamaged = 463,                   // Fehler: PATH Eintrag beschädigt,
    PacketOriginDamaged = 464,                // Fehler: PKTORIG Eintrag beschädigt,
    NoNumberAfterHighest = 465,               // Fehler: Keine Nummer unter 65536 frei nach der h...
    NoNumberLeft = 466,                       // Fehler: Keine Nummer unter 65536 frei,
    ReplyNotWritten = 467,                    // Fehler: Antwort nicht geschrieben, Anfrage bleib...
    // The %INFO reply: its labels and values.
    InfoAddress = 468,                        // Adresse
    InfoSysop = 469,                          // Sysop
    InfoGroups = 470,                         // Gruppen
    InfoLevel = 471,                          // Level
    InfoRescan = 472,                         // Rescan
    InfoAvail = 473,                          // %AVAIL
    InfoCreateAreas = 474,                    // Areas anlegen
    InfoMailAttributes = 475,                 // Mailattribute
    InfoNotify = 476,                         // Notify
    InfoAreas = 477,                          // Areas
    InfoBanned = 478,                         // Gesperrt
    InfoMandatory = 479,                      // Pflicht
    InfoAllowed = 480,                        // erlaubt
    InfoNotAllowed = 481,                     // nicht erlaubt
    InfoNotGiven = 482,                       // nicht angegeben
    InfoNone = 483,                           // keine
    InfoReadOnlyGroup = 484,                  // (nur Lesen)
    InfoOn = 485,                             // an
    InfoOff = 486,                            // aus
    InfoAreaCounts = 487,                     // %u aufgeschaltet, %u aktiv, %u passiv
    InfoCrash = 488,                          // Crash
    InfoHold = 489,                           // Hold
    InfoKillSent = 490,                       // Kill/Sent
    InfoPrivate = 491,                        // Privat
    // Husky's fidoconfig as the tosser's file.
    FidoConfigBesideOthers = 492,             // Fehler: FIDOCONFIG neben SQUISHCFG oder CRASHMA...
    LineDependsOnSetOrIf = 493,               // Fehler: Zeile hängt von set, if oder [Variable] ...
    LinkFromDefaults = 494,                   // Fehler: Link aus EchoAreaDefaults, nicht geändert,
    TagIsLocalArea = 495,                     // Fehler: Tag ist schon LocalArea, Area abgelehnt,
    JamNetmailArea = 496,                     // Warnung: NetmailArea im JAM-Format, KELDRUN lies...
    HptRobotName = 497,                       // Warnung: hpt beantwortet diesen Robot-Namen selbst,
    // ADOPT.
    HelpAdopt = 498,                          //  adopt    Areas der Tosser-Konfiguration übernehmen
    CommandHelpAdopt = 499,                   // Kommando ADOPT: Areas der Tosser-Konfiguration ...
    AdoptingArea = 500,                       // Übernehme Area:
    AreasAdopted = 501,                       // [%u] Areas übernommen
    AdoptingAreas = 502,                      // Areas der Tosser-Konfiguration übernehmen
};

// The text; empty for a number the catalogue does not use.
std::string_view catalogText(Text text);
// catalogText(text) followed directly by tail.
std::string catalogText(Text text, std::string_view tail);

// The program's version text "2.03" (major 2, minor 3 as "%u.%02u"): the banner
// "KELDRUN Version %s", the tear line and the PID line of mail.
std::string versionText();

}  // namespace keldrun
