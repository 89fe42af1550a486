#!/usr/bin/env python3
"""Users on one local archive, working as fast as they can while their commands are SIGKILLed.

usage: kill_storm.py VOK_CLI [--users 8] [--seconds 60] [--runs 10] [--seed N]
                             [--kill-share 0.3] [--max-delay-ms 50] [--base DIR] [--keep]

Each user (--user uN) has its own work directory and runs a mix of commands on one project:
checks in new files, appends a line of its own to a file it may write (its new files, the
files it holds the lock on) and checks it in with --release or keeping the lock, checks out,
copies out (--no, so "Overwrite existing file?" is refused), unlocks and labels. Every
command runs under a deadline. A share of the commands is killed with SIGKILL after a random
delay, whatever it is doing then; after a killed check-in the user often appends to the file
again before its next command, which finishes or undoes that check-in.

The ledger keeps every edit (file and the line written) and every reported success (exit 0,
--json outcome "done"). After a run each work directory gets one `check --repair` (as its
user), then `check` must be clean, and:
  - every reported check-in is recorded, and its revision file holds the bytes checked in;
  - every edit is somewhere: in the user's work file, in a revision file, in a file set aside
    and reported (*.unrecorded, or named in what `check --repair` printed);
  - no revision file lacks its record, and no .vok-* file is left (but .vok-activity.*).

Prints the figures of each run and "N passed, M failed"; exit 0 when every run held. The run
folder of a failed run is kept (all of them with --keep), with one JSON line per command in
log-uN.jsonl and what check printed in check-uN.txt. --drop-one-edit takes one edit away
before the checks: the run must then fail with one lost edit.
"""
import argparse
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

PROJECT = "Storm"
DEADLINE = 60.0        # seconds a storm command may take before it counts as hung
WAIT = "20"            # --wait for the project lock of another user


def sha(data):
    return hashlib.sha1(data).hexdigest()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def writable(path):
    # The mode bits, not access(): root may write anything.
    try:
        return bool(os.stat(path).st_mode & stat.S_IWUSR)
    except OSError:
        return False


class Cli:
    def __init__(self, vok, archive, rundir):
        self.vok = vok
        self.archive = archive
        self.project = os.path.join(archive, PROJECT + ".VOK")
        self.rundir = rundir

    def command(self, user, workdir, args):
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = os.path.join(self.rundir, "cfg-" + user)
        env["XDG_CACHE_HOME"] = os.path.join(self.rundir, "cache-" + user)
        env["NO_COLOR"] = "1"
        env.pop("VOK_PROJECT", None)
        return [self.vok, "-p", self.project, "-w", workdir, "--user", user, "--json", "--no",
                "--wait", WAIT] + args, env

    def run(self, user, workdir, args, kill_after=None, deadline=DEADLINE):
        """Runs one command; kill_after (seconds) sends SIGKILL then if it still runs."""
        cmd, env = self.command(user, workdir, args)
        t0 = time.time()
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        killed = hung = False
        out = err = b""
        try:
            if kill_after is not None:
                try:
                    out, err = p.communicate(timeout=kill_after)
                except subprocess.TimeoutExpired:
                    p.send_signal(signal.SIGKILL)
                    killed = True
            if not killed:
                out, err = p.communicate(timeout=max(0.1, deadline - (time.time() - t0)))
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGKILL)
            hung = True
        if killed or hung:
            out, err = p.communicate()
        rc = p.returncode
        text = out.decode("utf-8", "replace")
        try:
            js = json.loads(text)
        except ValueError:
            js = None
        return {"user": user, "args": args, "t0": t0, "t1": time.time(), "rc": rc,
                "killed": killed and rc == -signal.SIGKILL, "hung": hung,
                "kill_after": kill_after, "json": js,
                "stdout": text if js is None else "",
                "stderr": err.decode("utf-8", "replace")[-4000:]}


def items(rec):
    return (rec.get("json") or {}).get("items") or []


def done(rec):
    its = items(rec)
    return rec["rc"] == 0 and bool(its) and all(i.get("outcome") == "done" for i in its)


class User(threading.Thread):
    def __init__(self, storm, n):
        super().__init__(name="u%d" % n)
        self.storm = storm
        self.n = n
        self.user = "u%d" % n
        self.workdir = os.path.join(storm.rundir, "w%d" % n)
        os.makedirs(self.workdir)
        self.rnd = random.Random(storm.seed * 1000 + n)
        self.log = open(os.path.join(storm.rundir, "log-%s.jsonl" % self.user), "w")
        self.seq = 0
        self.own = set()       # new files of this user not yet known to be archived
        self.held = {}         # file -> the version this user holds the lock on
        self.known = {}        # file -> its latest version, as last listed
        self.edits = []        # (file, line): every line this user wrote
        self.checkins = []     # reported check-ins: (file, version, sha of the bytes)
        self.commands = self.killed = self.successes = self.hung = 0
        self.named = set()     # paths the program named in its messages (set-aside files among them)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def resync(self):
        """After a killed command what it did is unknown: ask the archive (never killed)."""
        rec = self.storm.cli.run(self.user, self.workdir, ["list"])
        self.write_log("resync", rec)
        if rec["rc"] != 0 or rec["json"] is None:
            return
        self.known.clear()
        self.held.clear()
        for row in rec["json"].get("rows") or []:
            self.known[row["file"]] = row["version"]
            if row.get("locked_by") == self.user and row.get("locked_version"):
                self.held[row["file"]] = row["locked_version"]
        self.own = {f for f in self.own if f not in self.known}

    def write_log(self, op, rec, **extra):
        for m in re.findall(r"(/[^\s\"'()]+)", rec["stderr"]):
            self.named.add(m.rstrip(".,:;"))
        rec = dict(rec, op=op, seq=self.seq, **extra)
        self.log.write(json.dumps(rec) + "\n")
        self.log.flush()

    def storm_command(self, op, args, edited=None, **extra):
        kill_after = None
        if self.rnd.random() < self.storm.kill_share:
            kill_after = self.rnd.uniform(0, self.storm.max_delay)
        rec = self.storm.cli.run(self.user, self.workdir, args, kill_after=kill_after)
        self.commands += 1
        self.killed += rec["killed"]
        self.hung += rec["hung"]
        ok = not rec["killed"] and not rec["hung"] and done(rec)
        self.successes += ok
        self.write_log(op, rec, ok=ok, **extra)
        if rec["killed"] and edited and self.rnd.random() < self.storm.edit_after_kill \
                and writable(self.path(edited)):
            # The user goes on editing the file whose check-in was killed, before the next
            # command finishes or undoes that check-in.
            self.append(edited)
            self.write_log("edit-after-kill", {"args": [], "rc": None, "stderr": ""}, file=edited)
        if rec["killed"] or rec["hung"] or rec["json"] is None:
            self.resync()
        return rec, ok

    def append(self, name):
        line = "edit %s s%d %08x\n" % (self.user, self.seq, self.rnd.getrandbits(32))
        with open(self.path(name), "a") as f:
            f.write(line)
        self.edits.append((name, line))

    def editable(self):
        return [f for f in sorted(self.own | set(self.held))
                if os.path.exists(self.path(f)) and writable(self.path(f))]

    def step(self):
        self.seq += 1
        r = self.rnd.random()
        editable = self.editable()
        if r < 0.20 or not self.known:
            name = "%s_%04d.txt" % (self.user, self.seq)
            with open(self.path(name), "w") as f:
                pass
            self.own.add(name)
            self.append(name)
            data = read(self.path(name))
            rec, ok = self.storm_command("new", ["checkin", name, "-m", "new %s s%d" % (self.user, self.seq)],
                                         edited=name, file=name, sha=sha(data))
            if ok:
                self.checkins.append((name, items(rec)[0]["version"], sha(data), self.seq))
                self.own.discard(name)
                self.known[name] = items(rec)[0]["version"]
        elif r < 0.50 and editable:
            name = self.rnd.choice(editable)
            self.append(name)
            data = read(self.path(name))
            args = ["checkin", name, "-m", "edit %s s%d" % (self.user, self.seq)]
            release = name in self.held and self.rnd.random() < 0.6
            if release:
                args += ["--release", self.held[name]]
            elif name in self.held:
                args += ["--keep-writable"]
            rec, ok = self.storm_command("edit", args, edited=name, file=name, sha=sha(data))
            if ok:
                self.checkins.append((name, items(rec)[0]["version"], sha(data), self.seq))
                self.own.discard(name)
                self.known[name] = items(rec)[0]["version"]
                if release:
                    self.held.pop(name, None)
        elif r < 0.70:
            free = [f for f in self.known if f not in self.held]
            if not free:
                return
            name = self.rnd.choice(sorted(free))
            self.drop_if_archived(name)
            rec, ok = self.storm_command("checkout", ["checkout", name, "-m", "s%d" % self.seq], file=name)
            if ok:
                self.held[name] = items(rec)[0]["version"]
                self.known[name] = items(rec)[0]["version"]
        elif r < 0.80:
            name = self.rnd.choice(sorted(self.known))
            self.storm_command("copyout", ["copyout", name], file=name)
        elif r < 0.88:
            if not self.held:
                return
            name = self.rnd.choice(sorted(self.held))
            rec, ok = self.storm_command("unlock", ["unlock", "%s@%s" % (name, self.held[name])], file=name)
            if ok:
                self.held.pop(name, None)
        else:
            name = self.rnd.choice(sorted(self.known))
            self.storm_command("label", ["label", "L_%s_s%d" % (self.user, self.seq),
                                         "%s@%s" % (name, self.known[name])], file=name)

    def drop_if_archived(self, name):
        """Deletes a read-only work copy that equals one of the file's revisions, so that a
        check-out is not refused for it; anything else stays (the check-out is then refused)."""
        path = self.path(name)
        if not os.path.exists(path) or writable(path):
            return
        data = read(path)
        for rev in glob.glob(glob.escape(os.path.join(self.storm.archive, name)) + "@*"):
            if read(rev) == data:
                os.unlink(path)
                return

    def run(self):
        try:
            self.resync()
            while time.time() < self.storm.end:
                self.step()
        finally:
            self.log.close()


class Storm:
    def __init__(self, args, run_no):
        self.seed = args.seed + run_no
        self.kill_share = args.kill_share
        self.max_delay = args.max_delay_ms / 1000.0
        self.rundir = tempfile.mkdtemp(prefix="kill-storm-%d-" % run_no, dir=args.base)
        self.archive = os.path.join(self.rundir, "archive")
        self.cli = Cli(args.vok, self.archive, self.rundir)
        self.users_n = args.users
        self.seconds = args.seconds
        self.drop_one_edit = args.drop_one_edit
        self.edit_after_kill = args.edit_after_kill

    def go(self):
        creator = os.path.join(self.rundir, "create")
        os.makedirs(creator)
        cmd, env = self.cli.command("u0", creator, ["create", PROJECT, "--archive", self.archive])
        cmd.remove("-p")
        cmd.remove(self.cli.project)
        p = subprocess.run(cmd, env=env, capture_output=True)
        if p.returncode != 0:
            raise SystemExit("create failed: %s" % p.stderr.decode())
        users = [User(self, n) for n in range(self.users_n)]
        self.end = time.time() + self.seconds
        for u in users:
            u.start()
        for u in users:
            u.join()
        if self.drop_one_edit:
            self.drop_an_edit(users)
        return self.verify(users)

    def drop_an_edit(self, users):
        """Takes from a work file a line no revision holds: the run must then report a loss."""
        for u in users:
            for name, line in reversed(u.edits):
                data = read(u.path(name)) or b""
                needle = line.encode()
                if needle in data and not any(needle in (read(rev) or b"") for rev in
                                              glob.glob(glob.escape(os.path.join(self.archive, name)) + "@*")):
                    os.chmod(u.path(name), 0o644)
                    with open(u.path(name), "wb") as f:
                        f.write(data.replace(needle, b""))
                    print("    dropped %r from %s/%s" % (line, os.path.basename(u.workdir), name))
                    return

    def verify(self, users):
        problems = []
        said = {}
        unclean = 0
        for u in users:
            rec = self.cli.run(u.user, u.workdir, ["check", "--repair"], deadline=300)
            said[u.user] = (rec["stdout"] or json.dumps(rec["json"])) + "\n" + rec["stderr"]
            with open(os.path.join(self.rundir, "check-%s.txt" % u.user), "w") as f:
                f.write("$ check --repair: exit %s\n%s\n" % (rec["rc"], said[u.user]))
        for u in users:
            rec = self.cli.run(u.user, u.workdir, ["check"], deadline=300)
            with open(os.path.join(self.rundir, "check-%s.txt" % u.user), "a") as f:
                f.write("$ check: exit %s\n%s\n%s\n" % (rec["rc"], rec["stdout"] or json.dumps(rec["json"]),
                                                        rec["stderr"]))
            if rec["rc"] != 0:
                unclean += 1
                js = rec["json"] or {}
                problems.append("check in %s: exit %s, %s" % (
                    u.user, rec["rc"], json.dumps(js.get("findings") or js.get("error") or rec["stderr"])[:600]))

        # What the archive records, read through the program.
        reader = users[0]
        lst = self.cli.run(reader.user, reader.workdir, ["list"])
        recorded = {}
        for row in (lst["json"] or {}).get("rows") or []:
            lg = self.cli.run(reader.user, reader.workdir, ["log", row["file"]])
            for r in (lg["json"] or {}).get("rows") or []:
                recorded[(r["file"], r["version"])] = r
        if not recorded and any(u.checkins for u in users):
            problems.append("list/log gave nothing: %s" % lst["stderr"][:300])

        # (a) every reported check-in is recorded, with the bytes checked in
        for u in users:
            for name, version, digest, seq in u.checkins:
                rev = os.path.join(self.archive, "%s@%s" % (name, version))
                if (name, version) not in recorded:
                    problems.append("%s s%d: reported check-in %s@%s not recorded" % (u.user, seq, name, version))
                data = read(rev)
                if data is None:
                    problems.append("%s s%d: reported check-in %s@%s has no revision file"
                                    % (u.user, seq, name, version))
                elif sha(data) != digest:
                    problems.append("%s s%d: %s@%s does not hold the bytes checked in"
                                    % (u.user, seq, name, version))

        # (c) no revision file without a record; no .vok-* left over
        for entry in sorted(os.listdir(self.archive)):
            if "@" in entry and not entry.startswith("."):
                name, version = entry.rsplit("@", 1)
                if (name, version) not in recorded:
                    problems.append("revision file without a record: %s" % entry)
        for root in [self.archive] + [u.workdir for u in users]:
            for dirpath, dirnames, filenames in os.walk(root):
                for n in dirnames + filenames:
                    if n.startswith(".vok-") and not n.startswith(".vok-activity."):
                        problems.append("left over: %s" % os.path.relpath(os.path.join(dirpath, n), self.rundir))

        # (b) every edit is somewhere
        revisions = {}
        for path in glob.glob(os.path.join(self.archive, "*@*")):
            name = os.path.basename(path).rsplit("@", 1)[0]
            revisions.setdefault(name, []).append(read(path) or b"")
        lost = 0
        where = {"work file": 0, "revision": 0, "set aside": 0}
        for u in users:
            aside = [read(p) or b"" for p in glob.glob(os.path.join(u.workdir, "**", "*.unrecorded"),
                                                        recursive=True)]
            # files that check --repair or a command of the storm named
            named = set(re.findall(r"(/[^\s\"'()]+)", said[u.user])) | u.named
            for m in sorted(named):
                m = m.rstrip(".,:;")
                if os.path.isfile(m) and not m.startswith(self.archive + "/"):
                    aside.append(read(m) or b"")
            aside.append(said[u.user].encode())
            for name, line in u.edits:
                needle = line.encode()
                if needle in (read(u.path(name)) or b""):
                    where["work file"] += 1
                elif any(needle in data for data in revisions.get(name, [])):
                    where["revision"] += 1
                elif any(needle.rstrip(b"\n") in data for data in aside):
                    where["set aside"] += 1
                else:
                    lost += 1
                    if lost <= 20:
                        problems.append("%s: lost edit of %s: %r" % (u.user, name, line))
        hung = sum(u.hung for u in users)
        if hung:
            problems.append("%d commands passed the deadline of %.0f s" % (hung, DEADLINE))
        return {
            "commands": sum(u.commands for u in users),
            "killed": sum(u.killed for u in users),
            "successes": sum(u.successes for u in users),
            "checkins": sum(len(u.checkins) for u in users),
            "edits": sum(len(u.edits) for u in users),
            "lost": lost,
            "unclean": unclean,
            "hung": hung,
            "where": where,
            "problems": problems,
        }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("vok")
    ap.add_argument("--users", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--kill-share", type=float, default=0.3, help="share of the commands killed")
    ap.add_argument("--max-delay-ms", type=float, default=50, help="longest delay before the kill")
    ap.add_argument("--base", default=None, help="where the run folders go (default: $TMPDIR)")
    ap.add_argument("--keep", action="store_true", help="keep the run folders of passed runs too")
    ap.add_argument("--edit-after-kill", type=float, default=0.5,
                    help="share of the killed check-ins whose file is edited again before the next command")
    ap.add_argument("--drop-one-edit", action="store_true",
                    help="remove one unarchived edit before the checks, to see them fail")
    args = ap.parse_args()
    args.vok = os.path.abspath(args.vok)
    if not os.access(args.vok, os.X_OK):
        print("not an executable: %s" % args.vok, file=sys.stderr)
        return 2
    print("seed %d, %d users, %d runs of %.0f s, %.0f%% of the commands killed within %.0f ms"
          % (args.seed, args.users, args.runs, args.seconds, args.kill_share * 100, args.max_delay_ms),
          flush=True)
    passed = failed = 0
    for run_no in range(args.runs):
        storm = Storm(args, run_no)
        res = storm.go()
        ok = not res["problems"]
        print("run %d (seed %d): %d commands, %d killed, %d reported successes (%d check-ins), "
              "%d edits (%d in work files, %d in revisions, %d set aside), %d lost edits, "
              "%d unclean checks, %d hung: %s"
              % (run_no + 1, storm.seed, res["commands"], res["killed"], res["successes"], res["checkins"],
                 res["edits"], res["where"]["work file"], res["where"]["revision"], res["where"]["set aside"],
                 res["lost"], res["unclean"], res["hung"], "held" if ok else "FAILED"), flush=True)
        for p in res["problems"][:40]:
            print("    " + p)
        if ok:
            passed += 1
            if not args.keep:
                shutil.rmtree(storm.rundir, ignore_errors=True)
        else:
            failed += 1
            print("    run folder kept: %s" % storm.rundir)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
