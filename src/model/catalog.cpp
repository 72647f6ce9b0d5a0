// The message catalogue, compiled into the program. The texts are code page 437
// bytes: the umlauts are written as escapes (\x84 ä, \x94 ö, \x81 ü, \x9A Ü,
// \x8E Ä, \x99 Ö, \xE1 ß) so that no editor or compiler setting can change them.
// Escapes are closed with "" where a hex digit follows, as in "\x81" "ber".
#include "model/catalog.h"

#include <array>
#include <cstdio>

namespace keldrun {
namespace {

constexpr int firstText = 256;
constexpr int lastText = 442;
constexpr unsigned versionMajor = 2;
constexpr unsigned versionMinor = 3;

struct CatalogEntry {
    int number;
    const char* text;
};

constexpr CatalogEntry entries[] = {
    {261, "Abbruch ohne Fehler"},
    {262, "Fehler: Keldrun-Konfigurationsdatei nicht gefunden"},
    {263, "Fehler: Squish-Konfigurationsdatei nicht gefunden"},
    {264, "Fehler: Konfiguration nicht in Ordnung"},
    {265, "Fehler in der Kommandozeile"},
    {267, "Fehler: Unbekannter Fehler"},
    {268, "Zugriff verweigert,Gruppe stimmt nicht "},
    {269, "ist nicht vorhanden"},
    {270, "Message Dateien werden geloescht: "},
    {271, "Fehler: Kann Datei nicht l\x94schen, "},
    {272, "Suche nach passthru Areas ohne Downlink"},
    {273, "Suche Netmail f\x81r Links"},
    {275, "Echomail gesendet: "},
    {276, "Suche Notify Mail"},
    {277, "Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:"},
    {278, "Fehler: Kann Datei nicht \x94" "ffnen, "},
    {279, "Fehler: Area ist doppelt vorhanden, "},
    {280, "\x9A" "berpr\x81" "fe Konfiguration"},
    {281, "Fehler: NETMAIL oder NETAREA fehlt !"},
    {282, "Fehler: DEFAULTAREADESCR fehlt !"},
    {284, "Fehler: OLDAREASCFG fehlt !"},
    {285, "Fehler: NEWAREAPATH fehlt !"},
    {286, "Fehler: NEWAREAFLAGS fehlt !"},
    {287, "Fehler: NEWAREAGROUP fehlt !"},
    {288, "Fehler: DEFAULTAREAFLAGS fehlt !"},
    {289, "Fehler: DEFAULTNODEFLAGS fehlt !"},
    {290, "Fehler: DEFAULTNODEGROUPS fehlt !"},
    {291, "Warnung: RESCANCOMMAND fehlt !"},
    {292, "Fehler: Passwort fehlt, "},
    {293, "Warnung: Keine Gruppen angegeben, "},
    {294, "Warnung: Keine Flags angegeben, "},
    {296, "Warnung: Keine Nodes angegeben, "},
    {297, "Warnung: Keine Beschreibung angegeben, "},
    {298, "Warnung: Keine Area-Flags angegeben, "},
    {299, "Fehler: Kein Areaname angegeben,interner Fehler !"},
    {300, "Fehler: Kein Pfad angegeben, "},
    {301, "Fehler: Keine Gruppe angegeben, "},
    {302, "Fehler: Area ist nicht in KELDRUN-Konfigurationsdatei, "},
    {303, "Fehler: Area ist nicht in SQUISH-Konfigurationsdatei, "},
    {304, "Netmail gesendet:"},
    {305, "Erstelle Area: "},
    {306, "Sende Hilfetext"},
    {307, "KELDRUN Hilfetext"},
    {308, "Hilfetext ist unterwegs"},
    {309, "Hilfetext ist nicht vorhanden"},
    {311, "L\x94sche nicht aufgeschaltete Area: "},
    {312, "neue Area"},
    {313, "Fehler: Kann Datei nicht lesen, "},
    {314, "Antwort auf Anfrage"},
    {315, "Suche Netmail f\x81r Keldrun , "},
    {316, "Fehler: Unbekannter Parameter, "},
    {317, "Fehler: Unbekanntes Kommando, "},
    {318, "Fehler: Unbekanntes Schl\x81sselwort, "},
    {319, "Lese: "},
    {320, "Warnung: Area hat U Flag , "},
    {321, "Sichere: "},
    {322, "Keine passenden Areas gefunden"},
    {323, "\x9A" "bersicht der vorhandenen Areas"},
    {324, "\x9A" "bersicht der aufgeschalteten Areas"},
    {325, "Zugriff verweigert , nur fuer Superuser"},
    {326, "Fehler: Keine Area angegeben !"},
    {327, "Node aufschalten"},
    {328, "Node abschalten"},
    {329, "Zugriff verweigert , Level stimmt nicht"},
    {330, "AREAS.BBS erstellen"},
    {331, "Beschreibungen einf\x81gen"},
    {332, "Fehler: Kein Dateiname angegeben !"},
    {333, "Notify an"},
    {334, "Notify aus"},
    {335, "\x9A" "bersicht aller erh\x84ltlichen Areas"},
    {336, "   -n     NODE --> NODEDEF"},
    {337, "Rescan Superuser verweigert"},
    {338, "Rescan verweigert"},
    {339, "ist passiv , Rescan verweigert"},
    {340, "ist abgeschaltet , Rescan verweigert"},
    {341, "Passwort ist unbekannt: "},
    {342, "Adresse ist nicht definiert, "},
    {343, "Sende Availablemail "},
    {344, "Areas bearbeitet"},
    {345, "Passwort ge\x84ndert"},
    {346, "Rescan durchgef\x81hrt"},
    {347, "Fehler: Falsches Kommando Format"},
    {348, "System meldet Fehler beim Rescan :"},
    {349, "Zugriff verweigert , U-Flag fehlt"},
    {350, "Fehler: Node nicht definiert "},
    {351, "L\x94sche Area "},
    {352, "Area umbenannt"},
    {353, "Fehler: neue Area bereits vorhanden"},
    {354, "Fehler: Kann MSGAPI.DLL nicht \x94" "ffnen !"},
    {355, "Fehler: Kann Area nicht \x94" "ffnen "},
    {356, "Fehler: Kann Datei nicht umbenennen, "},
    {357, "Fehler beim Sichern der Konfiguration !"},
    {359, "Fehler: Keine Adresse angegeben !"},
    {360, "Sende Listmail "},
    {361, "Sende Querymail "},
    {362, "%u Areas ge\x84ndert"},
    {363, "Globale \x8E" "nderung"},
    {364, "Zu wenig Parameter !"},
    {365, "Warte auf anderen Prozess..."},
    {366, "Suche Badmail"},
    {367, "Erstelle Area"},
    {370, "Keinen PATH Eintrag gefunden"},
    {371, "Keinen AREA Eintrag gefunden"},
    {372, "Kommando CHANGE: Globale \x8E" "nderungen"},
    {373, "KELDRUN CHANGE NODE OLD-ADR NEW-ADR"},
    {374, "JKommando ausf\x81hren (J/N) ?"},
    {375, "aktiv"},
    {376, "passiv"},
    {377, "passthru"},
    {378, "abgeschaltet"},
    {379, "nur Lesen"},
    {381, "automatisch bestellt"},
    {382, "geloescht"},
    {383, "erstellt"},
    {384, "\nAufruf : KELDRUN Kommando Parameter"},
    {385, "Kommando:"},
    {386, " delete   L\x94sche passthru Areas ohne Downlink"},
    {387, " scan     Suche Netmail"},
    {388, " scandel  Scan und delete zusammen"},
    {389, " bad      Suche Badmail"},
    {390, " list     Schicke Liste vorhandener Areas"},
    {391, " query    Schicke Liste aufgeschalteter Areas"},
    {392, " kill     L\x94sche Area"},
    {393, " create   Erstelle Area"},
    {394, " link     Node auf Area schalten"},
    {395, " unlink   Node von Area abschalten"},
    {396, " area     AREAS.BBS erstellen"},
    {397, " describe Beschreibung aus AREAS.BBS \x81" "bernehmen"},
    {398, " change   Globale \x8E" "nderungen"},
    {399, " help     Diese Hilfe zeigen"},
    {400, "Parameter:"},
    {401, "   -h     Hilfe \x81" "ber Kommando zeigen"},
    {402, "   -c     Konfigurationsdatei angeben"},
    {403, "   -qn    Bildschirmausgabe n=(1..15)"},
    {404, "Kommando BAD: Durchsuchen der Badmailarea\nKELDRUN BAD"},
    // The example uplink is a node of the own net, as on the help of a hub.
    {405, "Kommando CREATE: Area erstellen\n"
          "KELDRUN CREATE AREATAG UPLINK \"Beschreibung\"\n"
          "KELDRUN CREATE OS2.GER 2:240/5 \"Beschreibung\""},
    {406, "Kommando LIST: Sende Liste aller Areas\nKELDRUN LIST ADRESSE [NETAREA]"},
    {407, "Kommando SCAN: Durchsuchen der Netmailareas\nKELDRUN SCAN"},
    {408, "Kommando DELETE: L\x94schen von nicht passthru Areas\nKELDRUN DELETE"},
    {409, "Kommando QUERY: Sende Liste aller aktiven Areas\nKELDRUN QUERY ADRESSE [NETAREA]"},
    {410, "Kommando KILL: L\x94schen einer Area\nKELDRUN KILL AREATAG"},
    {411, "Kommando LINK: Node auf Area aufschalten\nKELDRUN LINK AREATAG ADRESSE"},
    {412, "Kommando UNLINK: Node von Area abschalten\nKELDRUN UNLINK AREATAG ADRESSE"},
    {413, "Kommando AREA: AREAS.BBS erstellen\nKELDRUN AREA AREAS.BBS [MODE] [GROUPS]"},
    {414, "Kommando DESCRIBE: Areabeschreibung aus AREAS.BBS \x81" "bernehmen\n"
          "KELDRUN DESCRIBE AREAS.BBS [OVER]"},
    {415, "Kommando AVAIL: Sende Liste aller verf\x81gbaren Areas\nKELDRUN AVAIL ADRESSE [NETAREA]"},
    {416, "[%u] Eintr\x84ge gefunden"},
    {417, "Pause Node"},
    {418, "Kommando PAUSE: Setzt Areagruppen passiv f\x81r einen Node\n"
          "KELDRUN PAUSE ADRESSE [GRUPPEN]"},
    {419, " pause    setzt Node passiv"},
    {420, " active   setzt Node aktiv"},
    {421, "Kommando ACTIVE: Setzt Areagruppen aktiv f\x81r einen Node\n"
          "KELDRUN ACTIVE ADRESSE [GRUPPEN]"},
    {422, "Aktiv Node"},
    {423, "\r * linked\r # passive\r ~ read-only"},
    {424, "Zugriff verweigert , I-Flag fehlt"},
    {425, " avail    Schicke Liste der Uplink-Areas"},
    {426, "Rescan Area"},
    {427, " rescan   Rescan einer Area"},
    {428, "Kommando RESCAN: Rescan einer Area\nKELDRUN RESCAN AREA NODE"},
    {429, "Bearbeite Node "},
    {430, "   -w     Schreiben der CFGs"},
    // Husky's fidoconfig as the tosser's file.
    {432, "Fehler: FIDOCONFIG neben SQUISHCFG oder CRASHMAILCFG, nur eins erlaubt !"},
    {433, "Fehler: Zeile h\x84ngt von set, if oder [Variable] ab, nicht ge\x84ndert, "},
    {434, "Fehler: Link aus EchoAreaDefaults, nicht ge\x84ndert, "},
    {435, "Fehler: Tag ist schon LocalArea, Area abgelehnt, "},
    {436, "Warnung: NetmailArea im JAM-Format, KELDRUN liest sie noch nicht, "},
    {437, "Warnung: hpt beantwortet diesen Robot-Namen selbst, "},
    // ADOPT.
    {438, " adopt    Areas der Tosser-Konfiguration \x81" "bernehmen"},
    {439, "Kommando ADOPT: Areas der Tosser-Konfiguration \x81" "bernehmen\nKELDRUN ADOPT"},
    {440, "\x9A" "bernehme Area: "},
    {441, "[%u] Areas \x81" "bernommen"},
    {442, "Areas der Tosser-Konfiguration \x81" "bernehmen"},
};

// Lookup by number: one slot per number of the catalogue's range.
constexpr auto makeIndex() {
    std::array<const char*, lastText - firstText + 1> index{};
    for (const auto& entry : entries) index[entry.number - firstText] = entry.text;
    return index;
}

constexpr auto textIndex = makeIndex();

}  // namespace

std::string_view catalogText(int n) {
    if (n < firstText || n > lastText) return {};
    const char* text = textIndex[n - firstText];
    return text ? std::string_view(text) : std::string_view();
}

std::string catalogText(int n, std::string_view tail) {
    std::string text(catalogText(n));
    text.append(tail);
    return text;
}

std::string versionText() {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", versionMajor, versionMinor);
    return text;
}

}  // namespace keldrun
