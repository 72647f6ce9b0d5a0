#!/usr/bin/env python3
"""Writes a synthetic KELDRUN mail system of any size into a folder.

    bench/gensystem.py DIR [--areas 20000] [--links 20] [--nodes 500] [--old 1000]
                           [--wide N [--descending]]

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


def address(index):
    # Nodes 2:240/1.. spread over a few nets, as a hub's links are.
    return "2:%d/%d" % (240 + index // 200, 1 + index % 200)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--areas", type=int, default=20000)
    parser.add_argument("--links", type=int, default=20)
    parser.add_argument("--nodes", type=int, default=500)
    parser.add_argument("--old", type=int, default=1000)
    parser.add_argument("--wide", type=int, default=0)
    parser.add_argument("--descending", action="store_true")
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
    for i, node in enumerate(nodes):
        main_lines += [
            "NODEDEF %s" % node,
            "  Password: pw%05d" % i,
            "  Groups: AB",
            "  Nodeflags: +K +R",
            "  Sysopname: Sysop %d" % i,
            "END",
        ]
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
    for a in range(args.areas):
        tag = "AREA%05d.%s" % (a, random.choice(["GER", "ENG", "INT", "LOC"]))
        links = sorted(random.sample(range(len(nodes)), min(args.links, len(nodes))))
        uplink = nodes[links[0]]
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


if __name__ == "__main__":
    main()
