#!/usr/bin/env python3
"""Times whole runs of keldrun on synthetic hubs with hyperfine.

    bench/bench.py [--build build] [--small] [--only main,scaling,peer,lists,husky,paired]
                   [--runs N] [--results DIR] [--work DIR] [--husky DIR] [--against FILE]

Every timed command starts on a fresh copy of its system (hyperfine
--prepare; at full size written to disk by sync before the run), and every
hyperfine run also times two floors. The old floor: cat of the configuration
files KELDRUN.CFG, SQUISH.CFG and OLDAREAS.CFG to /dev/null and cp of them to
new files. The same-I/O floor (bench/samefloor.c, planned from one SCAN of the
same system): reads the three files and the request mails, writes and flushes
the three files as temporary files, links their backups, writes and flushes
the journal and the folder and renames them as the SCAN commits, writes the
same reply files with the same bytes (each under a temporary name, renamed,
the folder flushed once), starts the same number of rescan commands through
/bin/sh, deletes the requests and appends the same log lines: everything the
SCAN does but the work between. Figures are medians, also given as multiples
of both floors, since absolute times differ from machine to machine. Peak
memory is the maximum resident set of one more run, by /usr/bin/time -f %M.

main     SCAN of 100 requests (full mix, see gensystem.py) on 20,000 areas, 500
         nodes, 20 links per area and 5 uplinks with area lists; also the
         console commands AVAIL (reads the uplinks' lists) and DESCRIBE
         AREAS.BBS OVER (takes 20,000 descriptions). The SCAN must rewrite both
         KELDRUN.CFG and SQUISH.CFG.
scaling  the same SCAN at 2,500, 5,000, 10,000, 20,000 and 40,000 areas, with
         the factor each doubling costs.
peer     the same hub and 100 requests that crashmail's AreaFix understands too
         (gensystem.py --mix peer, bench/crashmail.py), keldrun SCAN beside
         crashmail tossing the requests packet and rewriting its configuration;
         and keldrun SCAN on the same crashmail system (CRASHMAILCFG naming
         crashmail's prefs); all must end with the same links.
lists    the same comparison on the list-heavy mix (gensystem.py --mix list):
         10 links per area, 50 requests with 5 %LIST, 50 %QUERY, 200 connects
         and 200 disconnects.
husky    the peer mix again with 50 requests (hpt afix waits about a second for
         each reply it writes), bench/husky.py: keldrun SCAN on SQUISH.CFG and
         on the same hub as a fidoconfig (FIDOCONFIG) beside hpt's own robot
         (hpt afix) answering the same requests; keldrun and hpt must end with
         the same links. Then keldrun SCAN on fidoconfig at 5,000, 10,000,
         20,000 and 40,000 areas with the factor each doubling costs. hpt is
         taken from BUILD/husky/bin (the HuskyBuild test builds it there) or
         --husky DIR. Not among the default parts.

paired   the main part's SCAN by this build's keldrun and by another binary
         (--against FILE, say one built from an earlier commit), in turns on
         fresh copies of the hub, --runs times each (default 30): the medians
         of wall and processor time (wait4), and the medians of the
         differences run by run. A machine whose speed drifts within minutes
         hides a change of a few milliseconds between two hyperfine runs;
         differences of neighbouring runs show it. Not among the default
         parts.

--small runs every part at a tiny size with three runs per command, for the
smoke test. The script exits 1 when a run fails, a file is not rewritten or the
links differ. hyperfine's JSON and Markdown exports go to --results
(default bench/results, not kept in git).
"""
import argparse
import glob
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import crashmail  # noqa: E402
import husky  # noqa: E402

CONFIG_FILES = "KELDRUN.CFG SQUISH.CFG OLDAREAS.CFG"
FULL = {"areas": 20000, "nodes": 500, "links": 20, "requests": 100, "old": 1000, "uplinks": 5,
        "scaling": [2500, 5000, 10000, 20000, 40000]}
SMALL = {"areas": 200, "nodes": 50, "links": 20, "requests": 50, "old": 20, "uplinks": 3,
         "scaling": [100, 200, 400]}
# Against hpt's robot: requests (hpt afix waits about a second for each reply
# it writes, see RESULTS.md) and the doubling series of keldrun on fidoconfig.
HUSKY = {"requests": 50, "scaling": [5000, 10000, 20000, 40000]}
HUSKY_SMALL = {"requests": 5, "scaling": [100, 200, 400]}
# The list-heavy mix: links per area and requests.
LISTS = {"links": 10, "requests": 50}
OLD_FLOOR = "floor (cat + cp)"
SAME_FLOOR = "floor (same I/O)"
# The log lines of a rescan that ran (catalogue texts, code page 437).
RESCAN_LINES = (b"Rescan durchgef\x81hrt", b"System meldet Fehler beim Rescan")
READING = b"KELD Lese: "
# The files a SCAN compares with what it read before it replaces them.
REREAD_FILES = ("KELDRUN.CFG", "SQUISH.CFG")


class Failure(Exception):
    pass


class Bench:
    def __init__(self, args):
        self.keldrun = os.path.join(os.path.abspath(args.build), "keldrun")
        self.husky_bin = os.path.abspath(args.husky or os.path.join(args.build, "husky", "bin"))
        self.husky = HUSKY_SMALL if args.small else HUSKY
        self.size = SMALL if args.small else FULL
        self.runs = args.runs or (3 if args.small else None)
        self.against = os.path.abspath(args.against) if args.against else None
        self.sync = "" if args.small else " && sync"
        self.work = args.work
        self.results = args.results
        self.lock = os.path.join(self.work, "lock")
        os.makedirs(self.lock, exist_ok=True)
        os.makedirs(self.results, exist_ok=True)

    def generate(self, name, areas, mix="full", uplinks=None, areasbbs=False, links=None,
                 requests=None):
        folder = os.path.join(self.work, name + ".orig")
        shutil.rmtree(folder, ignore_errors=True)
        s = self.size
        command = [sys.executable, os.path.join(HERE, "gensystem.py"), folder,
                   "--areas", str(areas), "--nodes", str(s["nodes"]),
                   "--links", str(links or s["links"]), "--old", str(s["old"]),
                   "--requests", str(requests or s["requests"]), "--mix", mix,
                   "--uplinks", str(s["uplinks"] if uplinks is None else uplinks)]
        if areasbbs:
            command.append("--areasbbs")
        subprocess.run(command, check=True)
        os.makedirs(os.path.join(folder, "floor"))
        return folder

    def fresh(self, orig):
        """The copy a timed command runs in, and the shell command that makes
        it. At full size the copy goes to disk first (sync), so that a run's
        own fsync does not also pay for writing out the copy."""
        run = orig[:-len(".orig")]
        return run, "rm -rf %s && cp -a %s %s%s" % (shlex.quote(run), shlex.quote(orig),
                                                   shlex.quote(run), self.sync)

    def keldrun_command(self, run, words, code):
        # The exit code is part of the check: 16 after mail was written, 0 otherwise.
        return "cd %s && TMPDIR=%s %s %s >/dev/null 2>&1; test $? -eq %d" % (
            shlex.quote(run), shlex.quote(self.lock), shlex.quote(self.keldrun), words, code)

    @staticmethod
    def floor_command(run):
        return "cd %s && cat %s >/dev/null && cp %s floor/" % (shlex.quote(run), CONFIG_FILES,
                                                              CONFIG_FILES)

    def samefloor_binary(self):
        binary = os.path.join(self.work, "samefloor")
        source = os.path.join(HERE, "samefloor.c")
        # A work folder kept from an older bench may hold an older floor,
        # which would take newer plan steps for others.
        if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
            subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", binary, source], check=True)
        return binary

    def same_floor_command(self, orig, run, prepare):
        """Runs SCAN once on a fresh copy and plans from it the same-I/O floor
        (see samefloor.c): the files it rewrites, the requests it deletes,
        the replies it writes (their bytes go into the blob), the rescans it
        starts and the log lines it appends. Returns the floor's command."""
        subprocess.run(prepare, shell=True, check=True)
        subprocess.run(["sh", "-c", self.keldrun_command(run, "SCAN", 16)], check=True)
        planned = orig[:-len(".orig")] + ".plan"
        shutil.rmtree(planned, ignore_errors=True)
        os.makedirs(planned)
        plan = ["config %s" % name for name in CONFIG_FILES.split()]
        netmail = lambda folder: {os.path.basename(p) for p in
                                  glob.glob(os.path.join(folder, "netmail", "*.msg"))}
        number = lambda name: int(name.split(".")[0])
        before, after = netmail(orig), netmail(run)
        plan += ["request netmail/%s" % n for n in sorted(before - after, key=number)]
        with open(os.path.join(orig, "KELDRUN.CFG"), "rb") as f:
            command = next((line.split(None, 1)[1].strip().decode("cp437")
                            for line in f.read().split(b"\n")
                            if line.upper().startswith(b"RESCANCOMMAND ")), "true")
        log_path = os.path.join(run, "keldrun.log")
        with open(log_path, "rb") as f:
            log = f.read()
        if os.path.exists(os.path.join(orig, "keldrun.log")):
            log = log[os.path.getsize(os.path.join(orig, "keldrun.log")):]
        rescans = sum(1 for line in log.split(b"\n") if any(t in line for t in RESCAN_LINES))
        # The other files the SCAN read (its uplinks' area lists), as its log
        # names them, and the files it read once more before replacing them
        # (a file changed since the run read it is not replaced).
        configs = {name.upper() for name in CONFIG_FILES.split()}
        for line in log.split(b"\n"):
            if READING in line:
                name = line.split(READING, 1)[1].strip().decode("cp437")
                if name.upper() not in configs and os.path.isfile(os.path.join(run, name)):
                    plan.append("read %s" % name)
        for name in REREAD_FILES:
            with open(os.path.join(orig, name), "rb") as f, open(os.path.join(run, name), "rb") as g:
                if f.read() != g.read():
                    plan.append("recheck %s" % name)
        plan += ["spawn %s" % command] * rescans
        blob = bytearray()
        for name in sorted(after - before, key=number):
            with open(os.path.join(run, "netmail", name), "rb") as f:
                data = f.read()
            plan.append("reply netmail/%s %d %d" % (name, len(blob), len(data)))
            blob += data
        plan.append("log keldrun.log %d %d" % (len(blob), len(log)))
        blob += log
        with open(os.path.join(planned, "plan"), "w") as f:
            f.write("".join(line + "\n" for line in plan))
        with open(os.path.join(planned, "blob"), "wb") as f:
            f.write(blob)
        self.planned = (len(after - before), len(before - after), rescans)
        return "cd %s && %s %s %s" % (shlex.quote(run), shlex.quote(self.samefloor_binary()),
                                      shlex.quote(os.path.join(planned, "plan")),
                                      shlex.quote(os.path.join(planned, "blob")))

    def hyperfine(self, name, commands):
        """commands: (label, command, prepare). Returns {label: (median wall
        seconds, mean processor seconds)}."""
        export = os.path.join(self.results, name)
        line = ["hyperfine", "--style", "basic", "--export-json", export + ".json",
                "--export-markdown", export + ".md"]
        if self.runs:
            line += ["--runs", str(self.runs)]
        for label, command, prepare in commands:
            line += ["--prepare", prepare]
        for label, command, prepare in commands:
            line += ["--command-name", label, command]
        if subprocess.run(line, stdout=sys.stderr).returncode != 0:
            raise Failure("hyperfine failed on %s (a command failed or gave a wrong exit code)" % name)
        with open(export + ".json") as f:
            results = json.load(f)["results"]
        return {label: (r["median"], r["user"] + r["system"])
                for (label, _, _), r in zip(commands, results)}

    def peak_memory(self, prepare, command):
        """Maximum resident set in MB of one run of command (argv) after prepare."""
        subprocess.run(prepare, shell=True, check=True)
        out = os.path.join(self.work, "time.out")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + command[1], cwd=command[0],
                       env=dict(os.environ, TMPDIR=self.lock), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out) as f:
            return int(f.read().split()[-1]) / 1024.0

    def main_part(self):
        s = self.size
        orig = self.generate("main", s["areas"], areasbbs=True)
        run, prepare = self.fresh(orig)
        scan = "keldrun SCAN (%d requests)" % s["requests"]
        avail = "keldrun AVAIL 2:240/2"
        describe = "keldrun DESCRIBE AREAS.BBS OVER"
        same = self.same_floor_command(orig, run, prepare)
        medians = self.hyperfine("main", [
            (OLD_FLOOR, self.floor_command(run), prepare),
            (SAME_FLOOR, same, prepare),
            (scan, self.keldrun_command(run, "SCAN", 16), prepare),
            (avail, self.keldrun_command(run, "AVAIL 2:240/2", 16), prepare),
            (describe, self.keldrun_command(run, "DESCRIBE AREAS.BBS OVER", 0), prepare),
        ])
        memory = {
            scan: self.peak_memory(prepare, (run, [self.keldrun, "SCAN"])),
            avail: self.peak_memory(prepare, (run, [self.keldrun, "AVAIL", "2:240/2"])),
            describe: self.peak_memory(prepare, (run, [self.keldrun, "DESCRIBE", "AREAS.BBS", "OVER"])),
        }
        # The memory run of DESCRIBE is the last one: run SCAN once more to see
        # what it leaves behind.
        subprocess.run(prepare, shell=True, check=True)
        subprocess.run(["sh", "-c", self.keldrun_command(run, "SCAN", 16)], check=True)
        for name in ("KELDRUN.CFG", "SQUISH.CFG"):
            with open(os.path.join(orig, name), "rb") as a, open(os.path.join(run, name), "rb") as b:
                if a.read() == b.read():
                    raise Failure("SCAN did not rewrite %s" % name)
        title = "SCAN at %d areas, %d nodes, %d links per area, %d uplink lists" % (
            s["areas"], s["nodes"], s["links"], s["uplinks"])
        self.table(title, medians, memory)
        self.print_plan()
        print("KELDRUN.CFG and SQUISH.CFG rewritten by SCAN: yes")
        print()

    def scaling_part(self):
        rows = []
        for areas in self.size["scaling"]:
            orig = self.generate("scale%d" % areas, areas)
            run, prepare = self.fresh(orig)
            same = self.same_floor_command(orig, run, prepare)
            medians = self.hyperfine("scale%d" % areas, [
                ("floor", self.floor_command(run), prepare),
                ("same", same, prepare),
                ("scan", self.keldrun_command(run, "SCAN", 16), prepare),
            ])
            rows.append((areas, medians["scan"][0], medians["floor"][0], medians["same"][0],
                         medians["scan"][1]))
            shutil.rmtree(orig)
            shutil.rmtree(run, ignore_errors=True)
        print("Scaling: SCAN of %d requests, %d nodes, %d links per area"
              % (self.size["requests"], self.size["nodes"], self.size["links"]))
        print("%8s %10s %10s %9s %10s %9s %9s %10s" % (
            "areas", "SCAN", "cat + cp", "x floor", "same I/O", "x same", "doubling", "SCAN cpu"))
        previous = None
        for areas, scan, floor, same, cpu in rows:
            factor = "%.2f" % (scan / previous) if previous else "-"
            print("%8d %8.1fms %8.1fms %9.1f %8.1fms %9.2f %9s %8.1fms" % (
                areas, scan * 1000, floor * 1000, scan / floor, same * 1000, scan / same, factor,
                cpu * 1000))
            previous = scan
        print()

    def peer_part(self, name="peer", mix="peer", links=None, requests=None):
        if not shutil.which("crashmail"):
            raise Failure("crashmail is not installed (tools/install-deps installs it)")
        s = self.size
        links = links or s["links"]
        requests = requests or s["requests"]
        orig = self.generate(name, s["areas"], mix=mix, uplinks=0, links=links, requests=requests)
        run, prepare = self.fresh(orig)
        cm_orig = os.path.join(self.work, name + "-crashmail.orig")
        cm_run, cm_prepare = self.fresh(cm_orig)
        crashmail.convert(orig, cm_orig, cm_run)
        prefs = os.path.join(cm_run, "crashmail.prefs")
        # The same hub with crashmail's prefs as keldrun's tosser file: both
        # programs then answer the same requests on the same crashmail system.
        same_orig = os.path.join(self.work, name + "-cm.orig")
        same_run, same_prepare = self.fresh(same_orig)
        shutil.rmtree(same_orig, ignore_errors=True)
        shutil.copytree(orig, same_orig, symlinks=True)
        os.remove(os.path.join(same_orig, "SQUISH.CFG"))
        shutil.copy(os.path.join(cm_orig, "crashmail.prefs"), same_orig)
        main_cfg = os.path.join(same_orig, "KELDRUN.CFG")
        with open(main_cfg, "rb") as f:
            lines = f.read().split(b"\n")
        lines = [b"CRASHMAILCFG crashmail.prefs\r" if l.upper().startswith(b"SQUISHCFG") else l
                 for l in lines]
        with open(main_cfg, "wb") as f:
            f.write(b"\n".join(lines))
        toss = "crashmail SETTINGS %s TOSS NOSECURITY >/dev/null 2>&1" % shlex.quote(prefs)
        scan = "keldrun SCAN (%d requests)" % requests
        same = "keldrun SCAN on crashmail.prefs"
        peer = "crashmail TOSS (same requests)"
        same_floor = self.same_floor_command(orig, run, prepare)
        medians = self.hyperfine(name, [
            (OLD_FLOOR, self.floor_command(run), prepare),
            (SAME_FLOOR, same_floor, prepare),
            (scan, self.keldrun_command(run, "SCAN", 16), prepare),
            (same, self.keldrun_command(same_run, "SCAN", 16), same_prepare),
            (peer, toss, cm_prepare),
        ])
        memory = {
            scan: self.peak_memory(prepare, (run, [self.keldrun, "SCAN"])),
            peer: self.peak_memory(cm_prepare, (cm_run, ["crashmail", "SETTINGS", prefs, "TOSS",
                                                         "NOSECURITY"])),
        }
        # One more run of each, then the links they end with.
        for command, make in ((self.keldrun_command(run, "SCAN", 16), prepare),
                              (self.keldrun_command(same_run, "SCAN", 16), same_prepare),
                              (toss, cm_prepare)):
            subprocess.run(make, shell=True, check=True)
            subprocess.run(["sh", "-c", command], check=True)
        with open(os.path.join(cm_run, "crashmail.log"), encoding="latin-1") as f:
            if "Updating configuration file" not in f.read():
                raise Failure("crashmail did not rewrite its configuration")
        before, _ = crashmail.keldrun_links(orig)
        after, _ = crashmail.keldrun_links(run)
        if before == after:
            raise Failure("the requests changed no link")
        title = "Peer (%s mix): %d areas, %d nodes, %d links per area, %d requests (connect, " \
                "disconnect, %%QUERY, %%LIST%s)" % (mix, s["areas"], s["nodes"], links, requests,
                                                   ", %UNLINKED" if mix == "peer" else "")
        self.table(title, medians, memory)
        self.print_plan()
        print("crashmail / keldrun: %.1f (processor time: %.1f)"
              % (medians[peer][0] / medians[scan][0], medians[peer][1] / medians[scan][1]))
        print("on the same crashmail system, crashmail / keldrun: %.1f (processor time: %.1f)"
              % (medians[peer][0] / medians[same][0], medians[peer][1] / medians[same][1]))
        print("links changed: %d added, %d removed" % (len(after - before), len(before - after)))
        if crashmail.compare(run, prefs) != 0:
            raise Failure("keldrun and crashmail end with different links")
        _, own = crashmail.keldrun_links(orig)
        ours = crashmail.crashmail_links(os.path.join(same_run, "crashmail.prefs"), own)
        if ours != crashmail.crashmail_links(prefs, own):
            raise Failure("keldrun on crashmail.prefs and crashmail end with different links")
        print("links agree on the same crashmail system too")
        print()

    def husky_part(self):
        hpt = os.path.join(self.husky_bin, "hpt")
        if not os.access(hpt, os.X_OK):
            raise Failure("%s is missing (build the target husky, or give --husky)" % hpt)
        s = self.size
        requests = self.husky["requests"]
        orig = self.generate("husky", s["areas"], mix="peer", uplinks=0, requests=requests)
        run, prepare = self.fresh(orig)
        # hpt's hub (its robot answers KELDRUN) and keldrun's on the same
        # fidoconfig (hpt's robot on an unused name), both made from orig.
        hpt_orig = os.path.join(self.work, "husky-hpt.orig")
        hpt_run, hpt_prepare = self.fresh(hpt_orig)
        husky.convert(orig, hpt_orig, hpt_run)
        fc_orig = os.path.join(self.work, "husky-fc.orig")
        fc_run, fc_prepare = self.fresh(fc_orig)
        husky.keldrun_system(orig, fc_orig, fc_run)
        config = os.path.join(hpt_run, "config")
        afix = "cd %s && %s -c %s afix >/dev/null 2>&1" % (shlex.quote(hpt_run), shlex.quote(hpt),
                                                             shlex.quote(config))
        scan = "keldrun SCAN (%d requests)" % requests
        same = "keldrun SCAN on fidoconfig"
        peer = "hpt afix (same requests)"
        same_floor = self.same_floor_command(orig, run, prepare)
        medians = self.hyperfine("husky", [
            (OLD_FLOOR, self.floor_command(run), prepare),
            (SAME_FLOOR, same_floor, prepare),
            (scan, self.keldrun_command(run, "SCAN", 16), prepare),
            (same, self.keldrun_command(fc_run, "SCAN", 16), fc_prepare),
            (peer, afix, hpt_prepare),
        ])
        memory = {
            same: self.peak_memory(fc_prepare, (fc_run, [self.keldrun, "SCAN"])),
            peer: self.peak_memory(hpt_prepare, (hpt_run, [hpt, "-c", config, "afix"])),
        }
        for command, make in ((self.keldrun_command(fc_run, "SCAN", 16), fc_prepare),
                              (afix, hpt_prepare)):
            subprocess.run(make, shell=True, check=True)
            subprocess.run(["sh", "-c", command], check=True)
        own = husky.own_addresses(config)
        before = husky.links(os.path.join(hpt_orig, "config"), own)
        if before == husky.links(config, own):
            raise Failure("hpt's robot changed no link")
        title = "Against hpt's robot: %d areas, %d nodes, %d links per area, %d requests " \
                "(connect, disconnect, %%QUERY, %%LIST, %%UNLINKED)" % (
                    s["areas"], s["nodes"], s["links"], requests)
        self.table(title, medians, memory)
        self.print_plan()
        print("hpt afix / keldrun SCAN on fidoconfig: %.1f (processor time: %.1f)"
              % (medians[peer][0] / medians[same][0], medians[peer][1] / medians[same][1]))
        if husky.compare(os.path.join(fc_run, "config"), config) != 0:
            raise Failure("keldrun and hpt's robot end with different links")
        print()
        # Reading and rewriting fidoconfig as the areas double.
        rows = []
        for areas in self.husky["scaling"]:
            orig = self.generate("fc%d" % areas, areas, mix="peer", uplinks=0, requests=requests)
            fc_orig = os.path.join(self.work, "fc%d-fc.orig" % areas)
            fc_run, fc_prepare = self.fresh(fc_orig)
            husky.keldrun_system(orig, fc_orig, fc_run)
            floor = "cd %s && cat KELDRUN.CFG config >/dev/null && cp KELDRUN.CFG config floor/" \
                % shlex.quote(fc_run)
            medians = self.hyperfine("fc%d" % areas, [
                ("floor", floor, fc_prepare),
                ("scan", self.keldrun_command(fc_run, "SCAN", 16), fc_prepare),
            ])
            subprocess.run(fc_prepare, shell=True, check=True)
            subprocess.run(["sh", "-c", self.keldrun_command(fc_run, "SCAN", 16)], check=True)
            with open(os.path.join(fc_orig, "config"), "rb") as a, \
                    open(os.path.join(fc_run, "config"), "rb") as b:
                if a.read() == b.read():
                    raise Failure("SCAN did not rewrite the fidoconfig at %d areas" % areas)
            rows.append((areas, os.path.getsize(os.path.join(fc_orig, "config")),
                         medians["scan"][0], medians["floor"][0], medians["scan"][1]))
            for folder in (orig, fc_orig, fc_run, orig[:-len(".orig")]):
                shutil.rmtree(folder, ignore_errors=True)
        print("Doubling on fidoconfig: SCAN of %d requests, %d nodes, %d links per area"
              % (requests, s["nodes"], s["links"]))
        print("%8s %10s %10s %10s %9s %9s %10s %9s" % (
            "areas", "config", "SCAN", "cat + cp", "x floor", "doubling", "SCAN cpu", "doubling"))
        previous = None
        for areas, size, scan, floor, cpu in rows:
            factor = "%.2f" % (scan / previous[0]) if previous else "-"
            cpu_factor = "%.2f" % (cpu / previous[1]) if previous else "-"
            print("%8d %8.1fMB %8.1fms %8.1fms %9.1f %9s %8.1fms %9s" % (
                areas, size / 1e6, scan * 1000, floor * 1000, scan / floor, factor, cpu * 1000,
                cpu_factor))
            previous = (scan, cpu)
        print()

    def timed_scan(self, binary, run, prepare):
        """One SCAN by binary on a fresh copy: (wall, user + system) seconds."""
        subprocess.run(prepare, shell=True, check=True)
        start = time.perf_counter()
        process = subprocess.Popen([binary, "SCAN"], cwd=run, env=dict(os.environ, TMPDIR=self.lock),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 16:
            raise Failure("%s SCAN ended with %d, not 16" % (binary, os.waitstatus_to_exitcode(status)))
        return wall, usage.ru_utime + usage.ru_stime

    def paired_part(self):
        if not self.against:
            raise Failure("paired needs --against FILE, the binary to compare with")
        orig = self.generate("main", self.size["areas"], areasbbs=True)
        run, prepare = self.fresh(orig)
        binaries = [("this build", self.keldrun), ("against", self.against)]
        times = {label: [] for label, _ in binaries}
        for turn in range(self.runs or 30):
            # Each goes first in every other turn: neither always finds the
            # machine as the other left it.
            for label, binary in binaries if turn % 2 == 0 else binaries[::-1]:
                times[label].append(self.timed_scan(binary, run, prepare))
        print("Paired: SCAN of %d requests at %d areas, %d turns, this build (%s) against %s" % (
            self.size["requests"], self.size["areas"], len(times["this build"]), self.keldrun,
            self.against))
        print("%-12s %12s %12s" % ("", "wall", "cpu"))
        for label, _ in binaries:
            print("%-12s %10.1fms %10.1fms" % (
                label, 1000 * statistics.median(t[0] for t in times[label]),
                1000 * statistics.median(t[1] for t in times[label])))
        pairs = list(zip(times["this build"], times["against"]))
        print("%-12s %+10.1fms %+10.1fms  (median of the differences, this build - against)" % (
            "difference", 1000 * statistics.median(a[0] - b[0] for a, b in pairs),
            1000 * statistics.median(a[1] - b[1] for a, b in pairs)))
        print()

    def print_plan(self):
        print("same-I/O floor: %d reply files, %d requests read and deleted, %d rescan starts"
              % self.planned)

    @staticmethod
    def table(title, medians, memory):
        floor, same = medians[OLD_FLOOR][0], medians[SAME_FLOOR][0]
        print(title)
        print("%-36s %10s %9s %10s %10s %12s" % ("command", "median", "x floor", "x same I/O",
                                                 "cpu", "peak memory"))
        for label, (median, cpu) in medians.items():
            mb = "%9.1f MB" % memory[label] if label in memory else ""
            print("%-36s %8.1fms %9.1f %10.2f %8.1fms %12s" % (
                label, median * 1000, median / floor, median / same, cpu * 1000, mb))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--small", action="store_true")
    parser.add_argument("--only", default="main,scaling,peer,lists")
    parser.add_argument("--runs", type=int)
    parser.add_argument("--husky", help="folder of hpt (default: BUILD/husky/bin)")
    parser.add_argument("--results", default=os.path.join(HERE, "results"))
    parser.add_argument("--work", help="folder for the systems (default: a new temporary one, removed)")
    parser.add_argument("--against", help="the binary the paired part compares this build with")
    args = parser.parse_args()
    for tool in ("hyperfine", "/usr/bin/time"):
        if not shutil.which(tool):
            print("bench: %s is missing (tools/install-deps installs it)" % tool, file=sys.stderr)
            return 1
    keep = args.work is not None
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="keldrun-bench."))
    os.makedirs(args.work, exist_ok=True)
    args.results = os.path.abspath(args.results)
    try:
        bench = Bench(args)
        parts = {"main": bench.main_part, "scaling": bench.scaling_part, "peer": bench.peer_part,
                 "lists": lambda: bench.peer_part("lists", "list", LISTS["links"],
                                                  LISTS["requests"]),
                 "husky": bench.husky_part, "paired": bench.paired_part}
        for part in args.only.split(","):
            parts[part]()
    except (Failure, subprocess.CalledProcessError) as failure:
        print("bench: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if not keep:
            shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
