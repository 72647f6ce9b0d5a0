#!/usr/bin/env python3
"""Runs a synthetic KELDRUN hub through crashmail's built-in AreaFix.

    bench/crashmail.py convert SYSTEM OUT --at RUN
    bench/crashmail.py compare SYSTEM PREFS

convert reads the hub that bench/gensystem.py wrote into SYSTEM (KELDRUN.CFG,
SQUISH.CFG and the request mails in netmail/) and writes into OUT the same hub
for crashmail: crashmail.prefs (one NODE with AREAFIXINFO per node definition,
one AREA per SQUISH.CFG area with its links on EXPORT, the uplink marked as the
feed, group and description from KELDRUN.CFG) and in/requests.pkt, a type 2+
packet with every request mail, which `crashmail SETTINGS OUT/crashmail.prefs
TOSS NOSECURITY` answers. The paths in the prefs name RUN, the folder OUT is
copied to before each run.

What crashmail has no words for stays out: the hub's own address among an
area's links (crashmail links only configured nodes; it is not a link to
anyone), paused links (crashmail pauses whole nodes only) and the old areas
file. The area robot's name is KELDRUN on both sides, so the same mails reach
both programs.

compare reads the links both programs ended with, SQUISH.CFG of SYSTEM and the
EXPORT lines of PREFS, as sets of (area, node) without the hub's own address,
and exits 1 when they differ, naming the first differences.
"""
import argparse
import glob
import os
import struct
import sys


def words(line):
    """The words of a configuration line; a double-quoted text is one word
    (without its quotes); ";" outside quotes starts a comment."""
    result, word, quoted, inside = [], "", False, False
    for c in line:
        if quoted:
            if c == '"':
                quoted = False
            else:
                word += c
        elif c == '"':
            quoted = inside = True
        elif c == ";":
            break
        elif c.isspace():
            if inside or word:
                result.append(word)
            word, inside = "", False
        else:
            word += c
            inside = True
    if inside or word:
        result.append(word)
    return result


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("cp437").splitlines()


def expand_addresses(tokens, zone=2):
    """Addresses of a link list in full form zone:net/node[.point]; a short
    form (node, net/node, .point) takes the missing parts from the address
    before it. Leading marks (% feed, ! read-only, @ write-only) are dropped."""
    net = node = 0
    result = []
    for token in tokens:
        text = token.lstrip("%!@&")
        if ":" in text:
            zone_text, text = text.split(":", 1)
            zone = int(zone_text)
        if "/" in text:
            net_text, text = text.split("/", 1)
            net = int(net_text)
        node_text, _, point_text = text.partition(".")
        if node_text:
            node = int(node_text)
        point = int(point_text or 0)
        result.append("%d:%d/%d" % (zone, net, node) + (".%d" % point if point else ""))
    return result


class Hub:
    """The parts of a KELDRUN hub that crashmail's configuration can say."""

    def __init__(self, folder):
        self.own = []
        self.nodes = []          # (address, password, sysop)
        self.areas = {}          # tag -> (group, description, uplink)
        node = None
        for line in read_lines(os.path.join(folder, "KELDRUN.CFG")):
            w = words(line)
            if not w:
                continue
            key = w[0].upper()
            if key == "ADDRESS":
                self.own += expand_addresses(w[1:2])
            elif key == "NODEDEF":
                node = {"address": expand_addresses(w[1:2])[0], "password": "", "sysop": ""}
            elif node is not None and key == "END":
                self.nodes.append((node["address"], node["password"], node["sysop"]))
                node = None
            elif node is not None and key == "PASSWORD:":
                node["password"] = w[1] if len(w) > 1 else ""
            elif node is not None and key == "SYSOPNAME:":
                node["sysop"] = " ".join(w[1:])
            elif key == "ECHOAREA" and len(w) >= 4:
                uplink = next((expand_addresses([t[1:]])[0] for t in w[4:] if t.startswith("#")), None)
                self.areas[w[1].upper()] = (w[2][:1] or "A", w[3], uplink)
        self.squish = []         # (tag, path, links)
        for line in read_lines(os.path.join(folder, "SQUISH.CFG")):
            w = words(line)
            if len(w) >= 3 and w[0].upper() == "ECHOAREA":
                self.squish.append((w[1], w[2], squish_links(w[3:])))


def squish_links(tokens):
    return expand_addresses([t for t in tokens if not t.startswith("-")])


def read_msg(path):
    """A stored message (*.MSG): names, subject, date, attribute, the
    addresses (zones from the INTL kludge) and the text up to its NUL."""
    with open(path, "rb") as f:
        raw = f.read()
    field = lambda at, size: raw[at:at + size].split(b"\0")[0]
    dest_node, orig_node, _, orig_net, dest_net = struct.unpack_from("<HHHHH", raw, 166)
    attr = struct.unpack_from("<H", raw, 186)[0]
    text = raw[190:].split(b"\0")[0]
    zones = (2, 2)
    for line in text.split(b"\r"):
        if line.startswith(b"\x01INTL "):
            dest, orig = line[6:].decode("cp437").split()[:2]
            zones = (int(orig.split(":")[0]), int(dest.split(":")[0]))
    return {"from": field(0, 36), "to": field(36, 36), "subject": field(72, 72),
            "date": field(144, 20), "orig": (zones[0], orig_net, orig_node),
            "dest": (zones[1], dest_net, dest_node), "attr": attr, "text": text}


def packet(mails, orig, dest, password=b""):
    """A type 2+ packet (58-byte header, packed messages, closing zero word)."""
    header = struct.pack("<HHHHHHHHHHHHBB8sHHHHBBHHHHHI",
                         orig[2], dest[2], 2026, 11, 16, 11, 0, 0, 0, 2, orig[1], dest[1],
                         0xFE, 0, password.ljust(8, b"\0")[:8], orig[0], dest[0], 0,
                         0x0100, 0, 0, 0x0001, orig[0], dest[0], 0, 0, 0)
    assert len(header) == 58
    body = b""
    for m in mails:
        body += struct.pack("<HHHHHHH", 2, m["orig"][2], m["dest"][2], m["orig"][1],
                            m["dest"][1], m["attr"], 0)
        body += m["date"][:19].ljust(19, b" ") + b"\0"
        body += m["to"] + b"\0" + m["from"] + b"\0" + m["subject"] + b"\0" + m["text"] + b"\0"
    return header + body + b"\0\0"


def convert(system, out, run):
    hub = Hub(system)
    own = hub.own[0]
    for sub in ("in", "out", "tmp", "pkt", "netmail", "bad"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    quote = lambda text: '"%s"' % text.replace('"', "'")
    p = lambda sub: quote(os.path.join(run, sub))
    lines = [
        'SYSOP "Hub Sysop"',
        "LOGFILE %s" % p("crashmail.log"), "LOGLEVEL 3",
        "DUPEFILE %s 200" % p("dupes"), "DUPEMODE IGNORE",
        "INBOUND %s" % p("in"), "OUTBOUND %s" % p("out"),
        "TEMPDIR %s" % p("tmp"), "CREATEPKTDIR %s" % p("tmp"),
        "PACKETDIR %s" % p("pkt"), "STATSFILE %s" % p("stats"),
        'AREAFIXNAME "KELDRUN"',
    ]
    for address in hub.own:
        lines += ["AKA %s" % address, 'DOMAIN "FidoNet"']
    defined = set(hub.own)
    for address, password, sysop in hub.nodes:
        if address in defined:
            continue
        defined.add(address)
        lines += ['NODE %s "" ""' % address,
                  'AREAFIXINFO %s "AB" "" ""' % quote(password),
                  "REMOTESYSOP %s" % quote(sysop or "Sysop")]
    # Links to nodes without a definition still need a NODE line in crashmail.
    for _, _, links in hub.squish:
        for address in links:
            if address not in defined:
                defined.add(address)
                lines.append('NODE %s "" ""' % address)
    lines += ['ROUTE "*:*/*.*" "*:*/*.0" %s' % own,
              'NETMAIL "NETMAIL" %s MSG %s' % (own, p("netmail")),
              'AREA "BAD" %s MSG %s' % (own, p("bad"))]
    for tag, path, links in hub.squish:
        group, description, uplink = hub.areas.get(tag.upper(), ("A", "", None))
        lines.append('AREA %s %s MSG %s' % (quote(tag), own, p(path)))
        export = [("%" if a == uplink else "") + a for a in links if a not in hub.own]
        if export:
            lines.append("EXPORT " + " ".join(export))
        lines += ["GROUP %s" % group, "DESCRIPTION %s" % quote(description)]
    with open(os.path.join(out, "crashmail.prefs"), "wb") as f:
        f.write("".join(line + "\n" for line in lines).encode("cp437"))

    mails = [read_msg(path) for path in sorted(
        glob.glob(os.path.join(system, "netmail", "*.msg")),
        key=lambda name: int(os.path.basename(name).split(".")[0]))]
    mails = [m for m in mails if m["to"].upper() == b"KELDRUN"]
    orig = mails[0]["orig"] if mails else (2, 240, 2)
    dest = tuple(int(x) for x in own.replace(":", "/").split("/")[:3])
    with open(os.path.join(out, "in", "requests.pkt"), "wb") as f:
        f.write(packet(mails, orig, dest))
    return len(hub.squish), len(hub.nodes), len(mails)


def keldrun_links(system):
    hub = Hub(system)
    return {(tag.upper(), a) for tag, _, links in hub.squish for a in links if a not in hub.own}, hub.own


def crashmail_links(prefs, own):
    result, area = set(), None
    for line in read_lines(prefs):
        w = words(line)
        if not w:
            continue
        key = w[0].upper()
        if key in ("AREA", "NETMAIL", "LOCALAREA"):
            area = w[1].upper() if key == "AREA" and len(w) > 1 else None
        elif key == "EXPORT" and area:
            result |= {(area, a) for a in expand_addresses(w[1:]) if a not in own}
    return result


def compare(system, prefs):
    ours, own = keldrun_links(system)
    theirs = crashmail_links(prefs, own)
    if ours == theirs:
        print("links agree: %d (area, node) links" % len(ours))
        return 0
    only_ours, only_theirs = sorted(ours - theirs), sorted(theirs - ours)
    print("links differ: %d only in SQUISH.CFG, %d only in crashmail's configuration"
          % (len(only_ours), len(only_theirs)), file=sys.stderr)
    for area, node in only_ours[:10]:
        print("  only keldrun:   %s %s" % (area, node), file=sys.stderr)
    for area, node in only_theirs[:10]:
        print("  only crashmail: %s %s" % (area, node), file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("convert")
    c.add_argument("system")
    c.add_argument("out")
    c.add_argument("--at", help="the folder crashmail runs in (default: OUT)")
    k = sub.add_parser("compare")
    k.add_argument("system")
    k.add_argument("prefs")
    args = parser.parse_args()
    if args.command == "convert":
        areas, nodes, mails = convert(args.system, args.out, os.path.abspath(args.at or args.out))
        print("crashmail hub: %d areas, %d nodes, %d request mails" % (areas, nodes, mails))
        return 0
    return compare(args.system, args.prefs)


if __name__ == "__main__":
    sys.exit(main())
