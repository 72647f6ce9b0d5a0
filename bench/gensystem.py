#!/usr/bin/env python3
"""Writes a synthetic KELDRUN mail system of any size into a folder.

    bench/gensystem.py DIR [--areas 20000] [--links 20] [--nodes 500] [--old 1000]
                           [--wide N [--descending]]
                           [--requests 0] [--mix full|peer|list] [--bad 0]
                           [--uplinks 0] [--areasbbs]

With --requests N the netmail folder gets N request mails to the robot (see
write_requests), so that SCAN has work: connects, disconnects, %QUERY and a few
%LIST, each from a node with its password.

--mix peer keeps the requests to what a tosser's built-in area robot also
understands (bench/crashmail.py turns the same system into such a tosser's
configuration): connects, disconnects of areas the sender does not feed,
%QUERY, %LIST and %UNLINKED, ended by a bare tear line; no rescans, no new
passwords, no %AVAIL.

--mix list is the list-heavy form of the peer mix: every request connects four
areas, disconnects four of the sender's areas it does not feed and asks
%QUERY; every tenth also asks %LIST. 50 such requests are 5 %LIST, 50 %QUERY,
200 connects and 200 disconnects, the replies of one node after another, each
telling its areas after its changes.

With --uplinks N the first N nodes after our own offer areas as uplinks: each
gets an area list file uplinks/uNNN.lst (AreasBbs in its NODEDEF block) that
lists a share of the areas carried here and some areas not carried yet (each
offered by two uplinks), and every node gets the node flag I, so that %AVAIL
has something to list; the full request mix then turns one %QUERY of every
fifty into %AVAIL. --areasbbs writes AREAS.BBS, a list of every area with a new
description, for DESCRIBE AREAS.BBS OVER.

With --bad N the tosser's bad mail area (the *.MSG folder msgbase/bad) gets N
echomails for areas the hub does not carry (see write_bad_mail), so that BAD
creates some thousands of areas; the folder msgbase then also gets an empty
.sqd and .sqi file for each area, as a hub's base folder holds its bases.

The folder gets KELDRUN.CFG (settings, the node definitions as NODEDEF blocks,
one ECHOAREA line per area with group, description, flags, uplink and two
passive links), SQUISH.CFG (the tosser's keywords, net/bad/dupe areas and one
ECHOAREA line per area with path, Squish options and its links) and
OLDAREAS.CFG (areas no longer in SQUISH.CFG). --wide N adds the area WIDE.AREA
linked to N nodes in one SQUISH.CFG line, written in descending order with
--descending (the order a sysop's script may produce). The configuration is complete,
so a run passes the configuration check. Lines end in CR LF; every run of the
generator with the same arguments writes the same bytes.
"""
import argparse
import os
import random
import struct


def address(index):
    # Nodes 2:240/1.. spread over a few nets, as a hub's links are.
    return "2:%d/%d" % (240 + index // 200, 1 + index % 200)


def msg_bytes(from_name, to_name, subject, orig, dest, text, attr=0):
    """One FTS-0001 stored message (*.MSG): the 190-byte header and the body.

    orig and dest are (zone, net, node, point); text is lines ended by CR, in
    code page 437. INTL, FMPT and TOPT kludges carry zones and points."""
    def field(value, size):
        raw = value.encode("cp437")[:size - 1]
        return raw + b"\0" * (size - len(raw))
    header = (field(from_name, 36) + field(to_name, 36) + field(subject, 72) +
              field("16 Dec 26  11:00:00", 20) +
              struct.pack("<HHHHHH", 0, dest[2], orig[2], 0, orig[1], dest[1]) +
              b"\0" * 8 + struct.pack("<HHH", 0, attr, 0))
    kludges = "\x01INTL %d:%d/%d %d:%d/%d\r" % (dest[0], dest[1], dest[2], orig[0], orig[1], orig[2])
    if orig[3]:
        kludges += "\x01FMPT %d\r" % orig[3]
    if dest[3]:
        kludges += "\x01TOPT %d\r" % dest[3]
    return header + (kludges + text).encode("cp437") + b"\0"


def parse_address(text):
    zone, rest = text.split(":")
    net, rest = rest.split("/")
    node, _, point = rest.partition(".")
    return int(zone), int(net), int(node), int(point or 0)


def request_lines(r, index, tags, links_of, fed_by, mix, avail):
    """The text lines of request r from node index. Of every fifty:
    twenty-two connect three areas, twenty-two disconnect two of the sender's
    areas, four ask %QUERY and one %LIST (on a hub of 20,000 areas a list
    reply is 1.3 MB, sent as some ninety netmails). The full mix asks a
    rescan in every fifth connect, sets a new password in the fiftieth and,
    with avail, asks %AVAIL instead of the fourth %QUERY; the peer mix asks
    %UNLINKED in the fiftieth and disconnects only areas the sender does not
    feed."""
    kind = r % 50
    if mix == "list":
        own = [tag for tag in links_of.get(index, []) if fed_by[tag] != index]
        gone = random.sample(own, min(4, len(own)))
        lines = ["+" + random.choice(tags) for _ in range(4)] + ["-" + tag for tag in gone]
        return lines + ["%QUERY"] + (["%LIST"] if r % 10 == 9 else [])
    if kind < 22:
        rescan = " R" if kind % 5 == 0 and mix == "full" else ""
        return ["+" + random.choice(tags), random.choice(tags) + rescan, "+" + random.choice(tags)]
    if kind < 44:
        own = links_of.get(index) or [random.choice(tags)]
        if mix == "peer":
            own = [tag for tag in own if fed_by[tag] != index] or own
        return ["-" + random.choice(own), "-" + random.choice(own)]
    if kind == 47 and avail:
        return ["%AVAIL"]
    if kind < 48:
        return ["%QUERY"]
    if kind == 48:
        return ["%LIST"]
    return ["%UNLINKED"] if mix == "peer" else ["%%PWD neu%05d" % index]


def write_requests(folder, count, nodes, tags, links_of, fed_by, mix, avail):
    """count request mails 2.msg, 3.msg, ... (1.msg is the tossers' mark),
    with the lines of request_lines."""
    netmail = os.path.join(folder, "netmail")
    os.makedirs(netmail, exist_ok=True)
    for r in range(count):
        # Node 0 is 2:240/1, our own system; requests come from the others.
        index = 1 + (r * 7) % (len(nodes) - 1)
        lines = request_lines(r, index, tags, links_of, fed_by, mix, avail)
        # A tosser's robot may read on after "--- bench"; a bare "---" ends
        # the request for both.
        text = "".join(line + "\r" for line in lines) + ("--- bench\r" if mix == "full" else "---\r")
        data = msg_bytes("Sysop %d" % index, "KELDRUN", "pw%05d" % index,
                         parse_address(nodes[index]), (2, 240, 1, 0), text)
        with open(os.path.join(netmail, "%d.msg" % (r + 2)), "wb") as f:
            f.write(data)


def write_bad_mail(folder, count, nodes):
    """count echomails 1.msg, 2.msg, ... for unknown areas, each fed by a
    defined node (the last system of its PATH). Of every eight, one repeats
    the area of the mail before (linking, no new area), and two have tags
    whose short names all meet (XCOLLIDE), so that the new bases are numbered."""
    bad = os.path.join(folder, "msgbase", "bad")
    os.makedirs(bad, exist_ok=True)
    tag = ""
    for m in range(count):
        kind = m % 8
        if kind == 7:
            pass
        elif kind < 2:
            tag = "X.COLLIDE.%05d" % m
        else:
            tag = "NEW%05d.%s" % (m, random.choice(["GER", "ENG", "INT"]))
        index = 1 + (m * 13) % (len(nodes) - 1)
        orig = parse_address(nodes[index])
        text = ("\x01AREA:%s\rHallo\r--- bench\r * Origin: irgendwo (%s)\r"
                "SEEN-BY: %d/%d\r\x01PATH: %d/%d\r" % (tag, nodes[index], orig[1], orig[2],
                                                      orig[1], orig[2]))
        data = msg_bytes("Irgendwer", "All", "Test", orig, (2, 240, 1, 0), text)
        with open(os.path.join(bad, "%d.msg" % (m + 1)), "wb") as f:
            f.write(data)


def write_uplink_lists(folder, uplinks, tags):
    """Uplink u's list offers every len(uplinks)-th area carried here (the
    robot skips those) and every len(uplinks)-th of len(tags) // 4 new areas,
    each new one also offered by the next uplink."""
    os.makedirs(os.path.join(folder, "uplinks"), exist_ok=True)
    count = len(uplinks)
    for k, u in enumerate(uplinks):
        lines = ["; areas offered by uplink %d" % u]
        lines += ["%s \"Area %d beim Uplink\"" % (tag, a)
                  for a, tag in enumerate(tags) if a % count == k]
        lines += ["AVAIL%05d.GER \"Angebot %d\"" % (n, n)
                  for n in range(len(tags) // 4) if n % count in (k, (k + 1) % count)]
        with open(os.path.join(folder, "uplinks", "u%03d.lst" % u), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("cp437"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--areas", type=int, default=20000)
    parser.add_argument("--links", type=int, default=20)
    parser.add_argument("--nodes", type=int, default=500)
    parser.add_argument("--old", type=int, default=1000)
    parser.add_argument("--wide", type=int, default=0)
    parser.add_argument("--descending", action="store_true")
    parser.add_argument("--requests", type=int, default=0)
    parser.add_argument("--mix", choices=("full", "peer", "list"), default="full")
    parser.add_argument("--bad", type=int, default=0)
    parser.add_argument("--uplinks", type=int, default=0)
    parser.add_argument("--areasbbs", action="store_true")
    args = parser.parse_args()
    random.seed(1)
    os.makedirs(args.folder, exist_ok=True)
    nodes = [address(i) for i in range(args.nodes)]

    main_lines = [
        "; synthetic system: %d areas, %d links each, %d nodes" % (args.areas, args.links, args.nodes),
        "ADDRESS 2:240/1",
        "LOGFILE keldrun.log",
        "LOGLEVEL 15",
        "SQUISHCFG SQUISH.CFG",
        "OLDAREASCFG OLDAREAS.CFG",
        "NETMAIL netmail/",
        "DEFAULTAREADESCR \"Keine Beschreibung\"",
        "DEFAULTAREAFLAGS +R",
        "DEFAULTNODEFLAGS +K",
        "DEFAULTNODEGROUPS A",
        "NEWAREAPATH msgbase/",
        "NEWAREAFLAGS -$m500",
        "NEWAREAGROUP A",
        "RESCANCOMMAND squish rescan",
        "SERIAL 00000001",
        "",
    ]
    uplinks = range(1, 1 + min(args.uplinks, len(nodes) - 1))
    for i, node in enumerate(nodes):
        main_lines += [
            "NODEDEF %s" % node,
            "  Password: pw%05d" % i,
            "  Groups: AB",
            "  Nodeflags: +K +R" + (" +I" if args.uplinks else ""),
            "  Sysopname: Sysop %d" % i,
        ]
        if i in uplinks:
            main_lines.append("  AreasBbs: uplinks/u%03d.lst" % i)
        main_lines.append("END")
    main_lines.append("NEWAREAPLACE")
    squish_lines = [
        "; tosser configuration",
        "ADDRESS 2:240/1",
        "Compress Compress.Cfg",
        "Origin Synthetic",
        "NETAREA NETMAIL netmail",
        "BADAREA BAD_MSGS msgbase/bad",
        "DUPEAREA DUPES msgbase/dupes",
    ]
    tags = []
    links_of = {}
    fed_by = {}
    for a in range(args.areas):
        tag = "AREA%05d.%s" % (a, random.choice(["GER", "ENG", "INT", "LOC"]))
        links = sorted(random.sample(range(len(nodes)), min(args.links, len(nodes))))
        tags.append(tag)
        for i in links[:-2]:
            links_of.setdefault(i, []).append(tag)
        uplink = nodes[links[0]]
        fed_by[tag] = links[0]
        passive = " ".join(nodes[i] for i in links[-2:])
        main_lines.append("ECHOAREA %-20s A \"Area %d beschrieben\" +R #%s %s"
                          % (tag, a, uplink, passive))
        squish_lines.append("EchoArea %-20s msgbase/a%05d -$ -$m500 %s"
                            % (tag, a, " ".join(nodes[i] for i in links[:-2])))
    if args.wide:
        wide = ["2:%d/%d" % (300 + i // 1000, 1 + i % 1000) for i in range(args.wide)]
        if args.descending:
            wide.reverse()
        main_lines.append("ECHOAREA %-20s A \"Breit verteilt\" +R #%s" % ("WIDE.AREA", nodes[0]))
        squish_lines.append("EchoArea %-20s msgbase/wide -$ %s" % ("WIDE.AREA", " ".join(wide)))
    old_lines = ["ECHOAREA OLD%05d.GER A \"Alt %d\" +R" % (o, o) for o in range(args.old)]

    for name, lines in (("KELDRUN.CFG", main_lines), ("SQUISH.CFG", squish_lines),
                        ("OLDAREAS.CFG", old_lines)):
        with open(os.path.join(args.folder, name), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("cp437"))
    if uplinks:
        write_uplink_lists(args.folder, uplinks, tags)
    if args.areasbbs:
        with open(os.path.join(args.folder, "AREAS.BBS"), "wb") as f:
            f.write("".join("%-20s \"Neu beschrieben %d\"\r\n" % (tag, a)
                            for a, tag in enumerate(tags)).encode("cp437"))
    if args.requests:
        write_requests(args.folder, args.requests, nodes, tags, links_of, fed_by, args.mix,
                       bool(uplinks))
    if args.bad:
        write_bad_mail(args.folder, args.bad, nodes)
        for a in range(args.areas):
            for extension in (".sqd", ".sqi"):
                open(os.path.join(args.folder, "msgbase", "a%05d%s" % (a, extension)), "wb").close()


if __name__ == "__main__":
    main()
