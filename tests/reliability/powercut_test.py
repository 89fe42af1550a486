#!/usr/bin/env python3
"""Power cut in the middle of a command over many files, emulated on a real file system.

The work directory (and its archive) lies on ext4 in a loop image mounted with commit=1. The
command runs; at a chosen moment it is stopped (SIGSTOP), a journal commit is forced by an
fsync of an unrelated file, and the image is snapshot as the device holds it: what the page
cache had not written back is not in the snapshot, as after a power cut. The snapshot is a
reflink copy on an XFS host file system, which the loop device's writes cannot interleave with
(a plain copy would read blocks of different moments). The snapshot is checked with e2fsck,
mounted read-only at the same place, and every file is checked:
  - the project file is readable, whole, and still holds what it held before the command;
  - a revision file at its name is whole and read-only; a recorded revision is whole;
  - check-in: a work file is gone only when its revision is whole and recorded, and a work file
    that is there holds its bytes (with --keep-writable it is always there);
  - check-out over read-only work files: a work file holds its old bytes or the revision's, and
    the revision's only when the lock is recorded.
Then the snapshot is mounted writable, "vok-cli check --repair" must end with 0, a second
"vok-cli check" must find the project consistent, no temporary file may remain, and the checks
above must hold again.

Each mode first runs three times without a cut to measure how long the command takes (and to
check what a whole run leaves); the cuts of its rounds are spread over the median of those
times (round r of R cuts at a random moment of the r-th R-th).

Usage: powercut_test.py VOK_CLI
Environment: VOK_POWERCUT_ROUNDS  rounds per mode (default 8; a long run: 20 or more)
             VOK_POWERCUT_SEED    the seed of the file contents and cut moments (default 1)
             VOK_POWERCUT_MODES   modes to run, comma-separated (delete,keep-writable,checkout)
Exit: 0 nothing lost, 1 a check failed, 77 skipped (no root, no loop device, no mkfs.ext4)."""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import Project, leftovers, require_root, run, skip, have, verdict, vok  # noqa: E402

FILE_COUNT = 400
MODES = ["delete", "keep-writable", "checkout"]
USER = "ann"


class Disk:
    """The loop images: a template ext4 image, the live image a round runs on, and its snapshot.
    With an XFS host the snapshot is a reflink copy, made at one instant."""

    def __init__(self, root):
        self.root = root
        self.mount_point = os.path.join(root, "m")
        os.makedirs(self.mount_point)
        self.host = os.path.join(root, "host")
        os.makedirs(self.host)
        self.atomic = False
        self.host_mounted = False
        if have("mkfs.xfs"):
            img = os.path.join(root, "host.img")
            run(["truncate", "-s", "4G", img])
            made = run(["mkfs.xfs", "-q", "-m", "reflink=1", img], check=False)
            if made.returncode == 0 and run(["mount", "-o", "loop", img, self.host],
                                            check=False).returncode == 0:
                self.host_mounted = True
                self.atomic = True
        self.template = os.path.join(self.host, "template.img")
        self.live = os.path.join(self.host, "live.img")
        self.snapshot = os.path.join(self.host, "snap.img")
        run(["truncate", "-s", "300M", self.template])
        run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
             self.template])

    def copy(self, src, dst):
        if self.atomic:
            run(["cp", "--reflink=always", src, dst])
        else:
            run(["cp", "--sparse=always", src, dst])

    def mount(self, image, options):
        run(["mount", "-o", "loop," + options, image, self.mount_point])

    def unmount(self):
        if run(["umount", self.mount_point], check=False).returncode != 0:
            time.sleep(0.5)
            run(["umount", self.mount_point], check=False)
        if os.path.ismount(self.mount_point):
            run(["umount", "-l", self.mount_point])

    def close(self):
        if os.path.ismount(self.mount_point):
            run(["umount", "-l", self.mount_point], check=False)
        if self.host_mounted:
            run(["umount", self.host], check=False)


class Contents:
    """The bytes of the files, from the seed: data (checked in) and, for a check-out, old (the
    work files' bytes before it)."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.names = ["unit%04d.pas" % i for i in range(FILE_COUNT)]
        self.data = {n: rng.randbytes(rng.randint(20000, 80000)) for n in self.names}
        self.old = {n: rng.randbytes(rng.randint(20000, 80000)) for n in self.names}


def write_file(path, data, mode):
    if os.path.exists(path):
        os.chmod(path, 0o644)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


class Round:
    def __init__(self, cli, disk, contents, env, mode):
        self.cli, self.disk, self.contents, self.env, self.mode = cli, disk, contents, env, mode
        self.work = os.path.join(disk.mount_point, "w") + "/"
        self.archive = self.work + "VOKArchive/"

    def prepare(self):
        """A fresh file system with the project and the work files; everything durable."""
        self.disk.copy(self.disk.template, self.disk.live)
        self.disk.mount(self.disk.live, "commit=1")
        os.makedirs(self.work)
        created = vok(self.cli, ["-w", self.work, "create", "Demo"], self.env)
        if created.rc != 0:
            raise RuntimeError(created.describe())
        for n in self.contents.names:
            write_file(self.work + n, self.contents.data[n], 0o644)
        if self.mode == "checkout":
            checked = vok(self.cli, ["-w", self.work, "--yes", "checkin", "-m", "d"]
                          + self.contents.names, self.env, cwd=self.work, deadline=300)
            if checked.rc != 0:
                raise RuntimeError(checked.describe())
            for n in self.contents.names:
                write_file(self.work + n, self.contents.old[n], 0o444)
        run(["sync", "-f", self.work])

    def command(self):
        if self.mode == "checkout":
            return ["-w", self.work, "--user", USER, "--yes", "checkout"] + self.contents.names
        return ["-w", self.work, "--yes", "checkin", "--" + self.mode, "-m", "d"] + \
            self.contents.names

    def start(self, log_dir):
        with open(os.path.join(log_dir, "out.txt"), "wb") as out, \
                open(os.path.join(log_dir, "err.txt"), "wb") as err:
            self.started = time.monotonic()
            return subprocess.Popen([self.cli] + self.command(), env=self.env, cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def check(self, failures, phase, complete=False):
        """Checks the files under the mount point; adds to failures. Returns counts."""
        c = self.contents
        stats = {"recorded": 0, "revisions": 0, "work gone": 0, "work new": 0}
        where = "%s, %s" % (self.mode, phase)
        project = Project.read(self.archive + "Demo.VOK")
        if project is None:
            failures.append(where + ": the project file is missing or unreadable")
            return stats
        if project.malformed:
            failures.append(where + ": the project file has broken lines: %r"
                            % project.malformed[:3])
        if project.value("PROJECT", "Name") != "Demo" or "LOCKS" not in project.sections \
                or "LABELS" not in project.sections:
            failures.append(where + ": the project file lost its [PROJECT], [LOCKS] or [LABELS]")
        for n in c.names:
            revision_path = self.archive + n + "@1.0"
            revision = read_or_none(revision_path)
            recorded = project.value(n, "1.0") == "d"
            work = read_or_none(self.work + n)
            stats["recorded"] += recorded
            stats["revisions"] += revision is not None
            stats["work gone"] += work is None
            if self.mode == "checkout":
                if revision != c.data[n] or not recorded:
                    failures.append(where + ": %s: the revision recorded before the check-out is "
                                    "lost or damaged" % n)
                locked = project.value("LOCKS", n + "@1.0") == USER
                if work is None:
                    failures.append(where + ": %s: LOST: the work file is gone" % n)
                elif work == c.data[n]:
                    stats["work new"] += 1
                    if not locked:
                        failures.append(where + ": %s: the work file was replaced but its lock "
                                        "is not recorded" % n)
                elif work != c.old[n]:
                    failures.append(where + ": %s: LOST: the work file holds neither its old "
                                    "bytes nor the revision's (%d bytes)" % (n, len(work)))
                elif complete:
                    failures.append(where + ": %s: not checked out by a whole run" % n)
                continue
            whole = revision == c.data[n]
            if revision is not None and not whole:
                failures.append(where + ": %s: the revision file at its name is not whole "
                                "(%d of %d bytes, or other bytes)"
                                % (n, len(revision), len(c.data[n])))
            if revision is not None and os.stat(revision_path).st_mode & 0o222:
                failures.append(where + ": %s: the revision file is writable" % n)
            if recorded and not whole:
                failures.append(where + ": %s: recorded without its whole revision" % n)
            if work is None:
                if self.mode == "keep-writable":
                    failures.append(where + ": %s: LOST: --keep-writable removed the work file"
                                    % n)
                elif not (recorded and whole):
                    failures.append(where + ": %s: LOST: the work file is gone and its revision "
                                    "is not whole and recorded" % n)
            elif work != c.data[n]:
                failures.append(where + ": %s: LOST: the work file is damaged (%d of %d bytes)"
                                % (n, len(work), len(c.data[n])))
            if complete and not (recorded and whole):
                failures.append(where + ": %s: not checked in by a whole run" % n)
            if complete and self.mode == "delete" and work is not None:
                failures.append(where + ": %s: a whole --delete run kept the work file" % n)
        return stats


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_mode(cli, disk, contents, env, mode, rounds, rng, log_dir, failures, totals):
    """The measuring run and the cut rounds of one mode. Returns the report lines."""
    lines = []
    durations = []
    for _ in range(3):  # the median of three whole runs: the first is often slower
        r = Round(cli, disk, contents, env, mode)
        r.prepare()
        p = r.start(log_dir)
        try:
            rc = p.wait(timeout=300)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = None
        durations.append(time.monotonic() - r.started)
        if rc != 0:
            failures.append("%s: the run without a cut ended with %s" % (mode, rc))
        r.check(failures, "whole run", complete=True)
        disk.unmount()
    duration = sorted(durations)[1]
    lines.append("%s: the whole command takes %s s" % (
        mode, ", ".join("%.2f" % d for d in durations)))
    print(lines[-1], flush=True)

    for i in range(rounds):
        fraction = (i + rng.random()) / rounds
        r = Round(cli, disk, contents, env, mode)
        r.prepare()
        p = r.start(log_dir)
        time.sleep(max(0.0, r.started + fraction * duration - time.monotonic()))
        ended_before = p.poll() is not None
        # A journal commit of whatever the command had done up to here, as the periodic commit
        # may make at any moment: names and sizes reach the disk, unflushed data need not.
        fd = os.open(os.path.join(disk.mount_point, "other.txt"),
                     os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, b"x")
        os.fsync(fd)
        os.close(fd)
        cut_at = time.monotonic() - r.started
        if not ended_before:
            p.send_signal(signal.SIGSTOP)
        disk.copy(disk.live, disk.snapshot)
        p.kill()
        p.wait()
        disk.unmount()

        fsck = run(["e2fsck", "-fy", disk.snapshot], check=False)
        if fsck.returncode & ~3:
            failures.append("%s round %d: e2fsck ended with %d" % (mode, i, fsck.returncode))
        before = len(failures)
        disk.mount(disk.snapshot, "ro")
        stats = r.check(failures, "round %d after the cut" % i)
        left = len(leftovers(r.work)) + len(leftovers(r.archive))
        disk.unmount()
        lost = sum("LOST" in f for f in failures[before:])

        disk.mount(disk.snapshot, "rw")
        repair = vok(cli, ["-w", r.work, "--user", USER, "check", "--repair", "--json"], env,
                     deadline=120)
        again = vok(cli, ["-w", r.work, "--user", USER, "check", "--json"], env, deadline=120)
        unrecorded = 0
        for name, result, repairing in (("check --repair", repair, True),
                                        ("the check after the repair", again, False)):
            try:
                report = json.loads(result.out)
                # A note says what the check cannot explain but is no fault: a cut between the
                # project file's commit and the activity journal's append leaves the locks it
                # recorded without their check-out events (the journal never names a change
                # that is not on the disk, so it may lack the last one).
                remaining = [f for f in report["findings"]
                             if not f["repaired"] and not f.get("note")]
            except (ValueError, KeyError):
                report, remaining = None, []
            # A revision published by a check-in whose record the cut prevented is taken back by
            # the repair (the work file still holds its bytes): nothing may be left.
            others = remaining
            expected_rc = 1 if remaining else 0
            if report is None or others or result.rc != expected_rc or \
                    (report["failures"] if report else True):
                failures.append("%s round %d: %s did not leave a consistent project:\n%s"
                                % (mode, i, name, result.describe()))
            if not repairing:
                unrecorded = len(remaining) - len(others)
        still = leftovers(r.work) + leftovers(r.archive)
        if still:
            failures.append("%s round %d: left after the repair: %s" % (mode, i, still))
        after = r.check(failures, "round %d after the repair" % i)
        disk.unmount()
        lines.append(
            "%s round %d: cut at %.2f s of %.2f%s, e2fsck %d: recorded %d, revisions %d, "
            "work files gone %d, replaced %d, leftovers %d; lost %d, violations %d; "
            "repair %s: recorded %d, work files gone %d, replaced %d, unrecorded revisions "
            "left %d"
            % (mode, i, cut_at, duration, " (had ended)" if ended_before else "",
               fsck.returncode, stats["recorded"], stats["revisions"], stats["work gone"],
               stats["work new"], left, lost, len(failures) - before - lost, repair.rc,
               after["recorded"], after["work gone"], after["work new"], unrecorded))
        totals["unrecorded"] += unrecorded
        totals["rounds"] += 1
        print(lines[-1], flush=True)
    return lines


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    cli = os.path.abspath(sys.argv[1])
    require_root("the power-cut test (loop mounts)")
    if not os.path.exists("/dev/loop-control") and not os.path.exists("/dev/loop0"):
        skip("no loop devices on this machine")
    for tool in ("mkfs.ext4", "e2fsck", "mount"):
        if not have(tool):
            skip(tool + " is missing (scripts/install-deps --tests installs e2fsprogs)")
    rounds = int(os.environ.get("VOK_POWERCUT_ROUNDS", "8"))
    seed = int(os.environ.get("VOK_POWERCUT_SEED", "1"))
    modes = [m for m in os.environ.get("VOK_POWERCUT_MODES", ",".join(MODES)).split(",") if m]
    root = tempfile.mkdtemp(prefix="vok-powercut-")
    failures = []
    disk = None
    try:
        try:
            disk = Disk(root)
            disk.copy(disk.template, disk.live)
            disk.mount(disk.live, "commit=1")
            disk.unmount()
        except RuntimeError as e:
            skip("a loop image cannot be made and mounted here: %s" % e)
        print("snapshot: %s" % ("reflink copy on XFS (one instant)" if disk.atomic
                                else "plain copy (not one instant: XFS with reflink missing)"))
        contents = Contents(seed)
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "XDG_CONFIG_HOME": os.path.join(root, "cfg"), "HOME": os.path.join(root, "cfg")}
        os.makedirs(env["XDG_CONFIG_HOME"])
        rng = random.Random(seed)
        report = []
        totals = {"unrecorded": 0, "rounds": 0}
        for mode in modes:
            if mode not in MODES:
                print("unknown mode " + mode)
                sys.exit(2)
            report += run_mode(cli, disk, contents, env, mode, rounds, rng, root, failures,
                               totals)
    finally:
        if disk:
            disk.close()
        shutil.rmtree(root, ignore_errors=True)
    lost = sum("LOST" in f for f in failures)
    verdict(failures, "power cut: %s, %d rounds each, %d files of 20-80 KB: %d files lost, "
            "%d other violations; %d whole revisions left unrecorded after the repair"
            % (", ".join(modes), rounds, FILE_COUNT, lost, len(failures) - lost,
               totals["unrecorded"]))


if __name__ == "__main__":
    main()
