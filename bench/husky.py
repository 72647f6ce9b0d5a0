#!/usr/bin/env python3
"""Runs a synthetic KELDRUN hub through hpt's own area robot (hpt afix).

    bench/husky.py convert SYSTEM OUT --at RUN [--robot KELDRUN]
    bench/husky.py keldrun SYSTEM OUT --at RUN
    bench/husky.py compare CONFIG_A CONFIG_B

convert reads the hub that bench/gensystem.py wrote into SYSTEM (KELDRUN.CFG,
SQUISH.CFG and the request mails in netmail/) and writes into OUT the same hub
for hpt: the fidoconfig `config` (the folders hpt needs, one Link block with
Aka and password per node definition, the `*.msg` NetmailArea netmail/, the
bad and dupe areas, one EchoArea per SQUISH.CFG area with its links, the
uplink marked -def) and the request mails in netmail/, where `hpt -c
RUN/config afix` reads them. `Robot AreaFix` with `RobotNames KELDRUN` makes
hpt's robot answer the name the requests are addressed to. The paths in the
configuration name RUN, the folder OUT is copied to before each run.

keldrun writes into OUT the same hub for keldrun: SYSTEM with FIDOCONFIG
naming the same fidoconfig in place of SQUISH.CFG, hpt's robot kept on an
unused name there (RobotNames HptOwnFix), so both programs start from the same
areas, links and requests.

What stays out: the hub's own address among an area's links (hpt links only
nodes with a Link block, and it is no link to anyone), groups (hpt's robot
would also need every Link's AccessGrp; the synthetic hub gives every node
every group), the old areas file (hpt has none) and request words the two
robots answer differently (rescans, passwords, %AVAIL; the peer mix of
gensystem.py asks none of them).

compare reads the EchoArea links of two fidoconfig files as sets of (area,
node) without the hub's own address, and exits 1 when they differ, naming
the first differences.
"""
import argparse
import glob
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from crashmail import Hub, read_lines  # noqa: E402

FOLDERS = ("in", "protin", "out", "tmp/in", "tmp/out", "log", "dupes", "msgbase", "netmail")


def fidoconfig(hub, run, robot):
    quote = lambda text: '"%s"' % text.replace('"', "'").replace("#", "No.")
    p = lambda sub: os.path.join(run, sub)
    lines = [
        "# the synthetic hub as hpt's configuration",
        "Name        Bench Hub", "Sysop       Hub Sysop",
    ]
    lines += ["Address     %s" % a for a in hub.own]
    lines += [
        "Inbound     %s" % p("in"), "ProtInbound %s" % p("protin"),
        "Outbound    %s" % p("out"), "TempInbound  %s" % p("tmp/in"),
        "TempOutbound %s" % p("tmp/out"), "LogFileDir     %s" % p("log"),
        "DupeHistoryDir %s" % p("dupes"), "MsgBaseDir     %s" % p("msgbase/"),
        "LockFile       %s" % p("hpt.lock"), "LogLevels      1-9",
        "", "Robot AreaFix", "RobotNames %s" % robot, "",
    ]
    defined = set(hub.own)
    for address, password, sysop in hub.nodes:
        if address in defined:
            continue
        defined.add(address)
        lines += ["Link %s" % (sysop or "Sysop"), "Aka %s" % address, "Password %s" % password, "EchoMailFlavour normal",
                  "Packer none", ""]
    lines += ["Route normal noroute *", "",
              "NetmailArea NETMAIL %s -b Msg" % p("netmail"),
              "BadArea     BAD     %s -b Squish" % p("msgbase/bad"),
              "DupeArea    DUPES   %s -b Squish" % p("msgbase/dupes"), ""]
    for tag, path, links in hub.squish:
        group, description, uplink = hub.areas.get(tag.upper(), ("A", "", None))
        words = []
        for a in links:
            if a in hub.own:
                continue
            if a not in defined:
                raise SystemExit("husky.py: area %s links %s, which has no node definition" % (tag, a))
            words.append(a + (" -def" if a == uplink else ""))
        lines.append("EchoArea %s %s -b Squish -$m 500 -d %s %s"
                     % (tag, p(path), quote(description), " ".join(words)))
    return "".join(line + "\n" for line in lines)


def requests(system):
    return sorted(glob.glob(os.path.join(system, "netmail", "*.msg")),
                  key=lambda name: int(os.path.basename(name).split(".")[0]))


def convert(system, out, run, robot="KELDRUN"):
    hub = Hub(system)
    shutil.rmtree(out, ignore_errors=True)
    for sub in FOLDERS:
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    with open(os.path.join(out, "config"), "w", encoding="cp437") as f:
        f.write(fidoconfig(hub, run, robot))
    mails = requests(system)
    for path in mails:
        shutil.copy(path, os.path.join(out, "netmail"))
    return len(hub.squish), len(hub.nodes), len(mails)


def keldrun_system(system, out, run):
    """SYSTEM for keldrun on the fidoconfig: KELDRUN.CFG names it in place of
    SQUISH.CFG; hpt's robot stays on a name nobody writes to."""
    hub = Hub(system)
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(system, out, symlinks=True)
    os.remove(os.path.join(out, "SQUISH.CFG"))
    for sub in FOLDERS:
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    with open(os.path.join(out, "config"), "w", encoding="cp437") as f:
        f.write(fidoconfig(hub, run, "HptOwnFix"))
    main_cfg = os.path.join(out, "KELDRUN.CFG")
    with open(main_cfg, "rb") as f:
        lines = f.read().split(b"\n")
    lines = [b"FIDOCONFIG config\r" if l.upper().startswith(b"SQUISHCFG") else l for l in lines]
    with open(main_cfg, "wb") as f:
        f.write(b"\n".join(lines))


def links(config, own=()):
    """(AREA, node) of every EchoArea line of a fidoconfig written by this
    script, keldrun or hpt: one physical line each, links are the words that
    hold a ':' after the path; the hub's own addresses are left out."""
    result = set()
    for line in read_lines(config):
        w = line.split()
        if len(w) < 3 or w[0].lower() != "echoarea":
            continue
        for word in w[3:]:
            if ":" in word and "/" in word and word[0].isdigit():
                address = word.split("@")[0]
                if address.endswith(".0"):
                    address = address[:-2]
                if address not in own:
                    result.add((w[1].upper(), address))
    return result


def own_addresses(config):
    return {w[1][:-2] if w[1].endswith(".0") else w[1] for w in
            (line.split() for line in read_lines(config)) if len(w) > 1 and w[0].lower() == "address"}


def compare(ours_config, theirs_config, names=("keldrun", "hpt")):
    own = own_addresses(ours_config)
    ours, theirs = links(ours_config, own), links(theirs_config, own)
    if ours == theirs:
        print("links agree: %d (area, node) links" % len(ours))
        return 0
    only_ours, only_theirs = sorted(ours - theirs), sorted(theirs - ours)
    print("links differ: %d only in %s's configuration, %d only in %s's"
          % (len(only_ours), names[0], len(only_theirs), names[1]), file=sys.stderr)
    for area, node in only_ours[:10]:
        print("  only %s: %s %s" % (names[0], area, node), file=sys.stderr)
    for area, node in only_theirs[:10]:
        print("  only %s: %s %s" % (names[1], area, node), file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("convert", "keldrun"):
        c = sub.add_parser(name)
        c.add_argument("system")
        c.add_argument("out")
        c.add_argument("--at", help="the folder the hub runs in (default: OUT)")
        if name == "convert":
            c.add_argument("--robot", default="KELDRUN")
    k = sub.add_parser("compare")
    k.add_argument("ours")
    k.add_argument("theirs")
    args = parser.parse_args()
    if args.command == "convert":
        areas, nodes, mails = convert(args.system, args.out, os.path.abspath(args.at or args.out),
                                      args.robot)
        print("hpt hub: %d areas, %d nodes, %d request mails" % (areas, nodes, mails))
        return 0
    if args.command == "keldrun":
        keldrun_system(args.system, args.out, os.path.abspath(args.at or args.out))
        return 0
    return compare(args.ours, args.theirs)


if __name__ == "__main__":
    sys.exit(main())
