#!/usr/bin/env python3
"""Two workstations on one network directory whose file system does not carry flock() between
its clients: one directory mounted twice over sshfs (from an sshd of the test's own on a
loopback port, with keys made for the run), the archive on it, eight writers, four through each
mount, each with its own work directory and user name.

1. The writers check in their own files, check out files (their own and the others'), unlock
   their locks and label revisions, all at once, for a few rounds. Afterwards:
   - every change a writer was told is done ("Checked in", "Checked out", "Unlocked",
     "Labelled") is in the project file, and a checked-in revision holds the bytes checked in;
   - the locks are exactly those whose check-out was not followed by an unlock, one holder each;
   - a check-out that was not reported leaves its work file as it was, and a reported one
     leaves the revision's bytes;
   - every revision file is recorded; no temporary or lock file of the program remains;
   - every command ended (with a deadline) with 0 or 1, never a failure.
   - every line of the activity journal is a whole event, and every reported check-in is in it.
2. Lock details and notices across the mounts: a lock taken with a comment through mount A is
   shown with its comment and host through mount B (list --json, and the refusal's second line);
   B removes it only with --force, and A is told so once.
3. A writer stopped (SIGSTOP) while it holds the project lock: commands through both mounts
   wait, say on stderr who holds the lock, and give up after --wait 3 with 1, changing nothing;
   "break-lock --yes" through the other mount removes the lock and the others go on; when the
   stopped writer continues, its commit is refused with 3 and reported as nothing done.

Usage: two_mounts_test.py VOK_CLI
Environment: VOK_TWO_MOUNTS_ROUNDS (default 6), VOK_TWO_MOUNTS_SEED (default 7).
Exit: 0 every check held, 1 one failed, 77 skipped (no root, no /dev/fuse, no sshfs or sshd,
or the mounts cannot be made here)."""
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import (Project, leftovers, require_root, run, skip, have,  # noqa: E402
                            verdict, vok)

WRITERS = 8
DEADLINE = 180  # seconds a command may take before it counts as hung
LOCK_WAIT = "120"
SSHD = "/usr/sbin/sshd"


class Mounts:
    """An sshd on a free loopback port and two sshfs mounts of share/ at A/ and B/."""

    def __init__(self, root):
        self.root = root
        self.share = os.path.join(root, "share")
        self.points = [os.path.join(root, "A"), os.path.join(root, "B")]
        self.sshd = None
        for d in [self.share] + self.points:
            os.makedirs(d)

    def up(self):
        keys = os.path.join(self.root, "keys")
        os.makedirs(keys, mode=0o700)
        for name in ("host", "user"):
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(keys, name)])
        authorized = os.path.join(keys, "authorized_keys")
        shutil.copyfile(os.path.join(keys, "user.pub"), authorized)
        os.chmod(authorized, 0o600)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        config = os.path.join(self.root, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "Port %d" % port, "ListenAddress 127.0.0.1",
                "HostKey " + os.path.join(keys, "host"),
                "PidFile " + os.path.join(self.root, "sshd.pid"),
                "AuthorizedKeysFile " + authorized,
                # The keys lie under the temporary directory, which is not root's home.
                "StrictModes no",
                "PermitRootLogin prohibit-password", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "UsePAM no",
                "Subsystem sftp internal-sftp", "LogLevel ERROR", ""]))
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation
        self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.root, "sshd.log"), "wb"))
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if self.sshd.poll() is not None or time.monotonic() > deadline:
                    return "sshd did not start: " + self.log()
                time.sleep(0.1)
        for point in self.points:
            mounted = run(["sshfs", "-p", str(port), "-o",
                           "IdentityFile=%s,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                           "BatchMode=yes,cache=no,attr_timeout=0,entry_timeout=0"
                           % os.path.join(keys, "user"),
                           "root@127.0.0.1:" + self.share, point], check=False, timeout=30)
            if mounted.returncode != 0:
                return "sshfs failed: %s %s" % (mounted.stderr.decode(errors="replace"),
                                                self.log())
        return None

    def log(self):
        try:
            with open(os.path.join(self.root, "sshd.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def down(self):
        for point in self.points:
            if os.path.ismount(point):
                if run(["fusermount3", "-u", point], check=False).returncode != 0 and \
                        run(["fusermount", "-u", point], check=False).returncode != 0:
                    run(["umount", "-l", point], check=False)
        if self.sshd:
            self.sshd.terminate()
            try:
                self.sshd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sshd.kill()


class Log:
    """What the writers were told, gathered from every thread."""

    def __init__(self):
        self.mutex = threading.Lock()
        self.checkins = {}       # "file@version" -> bytes checked in
        self.lock_events = {}    # "file@version" -> [(user, "checkout" | "unlock")]
        self.labels = {}         # "file@version" -> {label, ...}
        self.checked_out = []    # (user, key, work path, bytes found there right after)
        self.refused = []        # (user, file, work path, (bytes, mode) before, after)
        self.failures = []
        self.commands = 0

    def fail(self, text):
        with self.mutex:
            self.failures.append(text)


def done_keys(out, word):
    return re.findall(r"^%s (\S+)$" % word, out, re.M)


def file_state(path):
    try:
        with open(path, "rb") as f:
            return f.read(), os.stat(path).st_mode & 0o7777
    except FileNotFoundError:
        return None, None


class Writer:
    def __init__(self, index, mount, project, work, env, seed, log):
        self.index = index
        self.user = "w%d" % index
        self.project = project  # the project file through this writer's mount
        self.work = work
        self.env = env
        self.rng = random.Random(seed * 100 + index)
        self.log = log
        self.files = ["w%d_%02d.pas" % (index, j) for j in range(self.rng.randint(30, 40))]
        self.locks = set()
        self.edits = 0

    def vok(self, args):
        result = vok(CLI, ["-p", self.project, "-w", self.work, "--user", self.user, "--wait",
                           LOCK_WAIT, "--yes"] + args, self.env, deadline=DEADLINE)
        with self.log.mutex:
            self.log.commands += 1
        if result.rc is None:
            self.log.fail("%s: hung: %s" % (self.user, result.describe()))
        elif result.rc not in (0, 1):
            self.log.fail("%s: a command failed: %s" % (self.user, result.describe()))
        return result

    def edit(self, name):
        path = os.path.join(self.work, name)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        self.edits += 1
        line = ("%s edit %d of %s\n" % (name, self.edits, self.user)).encode()
        with open(path, "wb") as f:
            f.write(line * self.rng.randint(20, 120))

    def check_in(self, names):
        contents = {}
        for n in names:
            self.edit(n)
            contents[n] = file_state(os.path.join(self.work, n))[0]
        args = ["checkin", "-m", "by " + self.user] + \
            (["--keep-writable"] if self.rng.random() < 0.5 else []) + names
        result = self.vok(args)
        done = done_keys(result.out, "Checked in")
        with self.log.mutex:
            for key in done:
                self.log.checkins[key] = contents[key.split("@")[0]]
        if result.rc == 0 and len(done) != len(names):
            self.log.fail("%s: check-in ended with 0 but reported %d of %d files: %s"
                          % (self.user, len(done), len(names), result.describe()))

    def check_out(self, names):
        before = {n: file_state(os.path.join(self.work, n)) for n in names}
        result = self.vok(["checkout"] + names)
        done = done_keys(result.out, "Checked out")
        done_files = {k.split("@")[0] for k in done}
        with self.log.mutex:
            for key in done:
                name = key.split("@")[0]
                self.log.lock_events.setdefault(key, []).append((self.user, "checkout"))
                self.log.checked_out.append(
                    (self.user, key, file_state(os.path.join(self.work, name))[0]))
            for n in names:
                if n not in done_files:
                    self.log.refused.append((self.user, n, before[n],
                                             file_state(os.path.join(self.work, n))))
        self.locks.update(done)
        if result.rc == 0 and len(done) != len(names):
            self.log.fail("%s: check-out ended with 0 but reported %d of %d: %s"
                          % (self.user, len(done), len(names), result.describe()))

    def unlock(self, keys):
        result = self.vok(["unlock"] + keys)
        done = done_keys(result.out, "Unlocked")
        with self.log.mutex:
            for key in done:
                self.log.lock_events.setdefault(key, []).append((self.user, "unlock"))
        self.locks.difference_update(done)
        if len(done) != len(keys):
            self.log.fail("%s: its own locks were not all removed: %s"
                          % (self.user, result.describe()))

    def label(self, names, text):
        result = self.vok(["label", text] + names)
        with self.log.mutex:
            for key in done_keys(result.out, "Labelled"):
                self.log.labels.setdefault(key, set()).add(text)

    def first(self):
        self.check_in(list(self.files))

    def round(self, number, everybody):
        steps = ["checkin", "checkout", "label", "unlock"]
        self.rng.shuffle(steps)
        for step in steps:
            if step == "checkin":
                self.check_in(self.rng.sample(self.files, self.rng.randint(5, 15)))
            elif step == "checkout":
                own = self.rng.sample(self.files, self.rng.randint(1, 4))
                others = self.rng.sample(everybody, self.rng.randint(2, 5))
                self.check_out(sorted(set(own + others)))
            elif step == "label":
                self.label(self.rng.sample(self.files + everybody[:20], 4),
                           "R%d-%s" % (number, self.user))
            elif self.locks:
                self.unlock(sorted(self.rng.sample(sorted(self.locks),
                                                   self.rng.randint(1, len(self.locks)))))


def concurrent_phase(writers, rounds, log):
    everybody = sorted(n for w in writers for n in w.files)

    # Every file has a revision before anybody names the others' files.
    first_done = threading.Barrier(len(writers))

    def body(w):
        try:
            w.first()
            first_done.wait()
            for r in range(rounds):
                w.round(r, everybody)
        except Exception as e:  # a fault of the test itself: reported, never swallowed
            first_done.abort()
            log.fail("%s: the writer stopped: %r" % (w.user, e))

    threads = [threading.Thread(target=body, args=(w,)) for w in writers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def journal_events(share_archive):
    """The events of the activity journal (lists of the ten fields, oldest first), and the lines
    that are no whole event."""
    events, bad = [], []
    try:
        with open(os.path.join(share_archive, ".vok-activity.Demo.VOK"), "rb") as f:
            data = f.read()
    except OSError as e:
        return [], ["the activity journal cannot be read: %s" % e]
    lines = data.split(b"\n")
    if lines[-1] != b"":
        bad.append(lines[-1])  # a line without its end: torn
    for line in lines[:-1]:
        fields = line.split(b"\t")
        cut = line.rfind(b"\t")
        if (len(fields) == 10 and fields[0] == b"1" and
                fields[9] == b"%08x" % zlib.crc32(line[:cut])):
            events.append([x.decode("utf-8", "replace") for x in fields])
        else:
            bad.append(line)
    return events, bad


def check_final_state(share_archive, writers, log):
    failures = []
    events, bad = journal_events(share_archive)
    if bad:
        failures.append("activity journal lines that are no whole event: %r" % bad[:5])
    journalled = {(e[5] + "@" + e[6], e[2]) for e in events if e[4] == "checkin"}
    for key in sorted(log.checkins):
        if not any(k == key for k, _ in journalled):
            failures.append("reported checked in, not in the activity journal: " + key)
    project = Project.read(os.path.join(share_archive, "Demo.VOK"))
    if project is None or project.malformed:
        return ["the project file is unreadable or broken"]
    for key, data in sorted(log.checkins.items()):
        name, version = key.split("@", 1)
        if project.value(name, version) is None:
            failures.append("reported checked in, not recorded: " + key)
        revision, mode = file_state(os.path.join(share_archive, key))
        if revision != data:
            failures.append("reported checked in, its revision file does not hold the bytes: "
                            + key)
        elif mode & 0o222:
            failures.append("a writable revision: " + key)
    locks = project.sections.get("LOCKS", {})
    for key, events in sorted(log.lock_events.items()):
        holders = {u for u in {u for u, _ in events}
                   if sum(e == (u, "checkout") for e in events) > sum(e == (u, "unlock")
                                                                      for e in events)}
        if len(holders) > 1:
            failures.append("two users were told they locked %s: %s" % (key, sorted(holders)))
        expected = holders.pop() if len(holders) == 1 else None
        if locks.get(key) != expected:
            failures.append("the lock of %s is %r, the reports say %r"
                            % (key, locks.get(key), expected))
    for key, user in locks.items():
        if key not in log.lock_events:
            failures.append("a lock nobody was told of: %s=%s" % (key, user))
    labels = project.sections.get("LABELS", {})
    for key, texts in log.labels.items():
        if labels.get(key) not in texts:
            failures.append("reported labelled %s %s, the project has %r"
                            % (key, sorted(texts), labels.get(key)))
    for key in labels:
        if key not in log.labels:
            failures.append("a label nobody was told of: " + key)
    for user, key, found in log.checked_out:
        if found != log.checkins.get(key):
            failures.append("%s: checked out %s, the work file does not hold that revision"
                            % (user, key))
    for user, name, before, after in log.refused:
        if before != after:
            failures.append("%s: a check-out of %s that was not reported done changed the work "
                            "file" % (user, name))
    for entry in os.listdir(share_archive):
        if entry.startswith("."):
            continue
        if "@" in entry:
            name, version = entry.split("@", 1)
            if project.value(name, version) is None:
                failures.append("a revision file without its record: " + entry)
    left = leftovers(share_archive)
    for w in writers:
        left += [w.user + "/" + n for n in leftovers(w.work)]
    if left:
        failures.append("left behind: %s" % left)
    return failures


def lock_details_across_mounts(writers):
    """Phase 2: the details of a lock and the notice of its break, across the mounts."""
    failures = []
    a, b = writers[0], writers[WRITERS - 1]  # through mount A, through mount B
    rows = json.loads(a.vok(["list", "--json"]).out)["rows"]
    free = sorted(x["file"] for x in rows if x["file"] in a.files and not x["locked_by"])
    if not free:
        return ["%s has no file without a lock left to check out" % a.user]
    target = free[0]
    r = a.vok(["checkout", "-m", "across the mounts", target])
    if r.rc != 0 or "Checked out" not in r.out:
        return ["%s: the check-out with a comment failed:\n%s" % (a.user, r.describe())]
    rows = json.loads(b.vok(["list", "--json"]).out)["rows"]
    row = next((x for x in rows if x["file"] == target), None)
    if (row is None or row["locked_by"] != a.user or row["lock_comment"] != "across the mounts"
            or not row["lock_host"] or not row["lock_since"]):
        failures.append("%s does not see the lock details of %s through the other mount: %r"
                        % (b.user, a.user, row))
    r = b.vok(["checkout", target])
    if (r.rc != 1 or "The file is locked by " + a.user not in r.err or
            "reason: across the mounts" not in r.err):
        failures.append("the refusal through the other mount lacks the details:\n"
                        + r.describe())
    r = b.vok(["unlock", target])
    if r.rc != 1 or "Unlocked" in r.out:
        failures.append("another user's lock was removed without --force:\n" + r.describe())
    r = b.vok(["unlock", "--force", "-m", "needed on B", target])
    if r.rc != 0 or "Unlocked" not in r.out:
        failures.append("unlock --force through the other mount:\n" + r.describe())
    first, second = a.vok(["list"]), a.vok(["list"])
    notice = "your lock on %s@" % target
    if notice not in first.err or ("was removed by %s at " % b.user) not in first.err or \
            ": needed on B" not in first.err:
        failures.append("%s was not told of the break:\n%s" % (a.user, first.describe()))
    if notice in second.err:
        failures.append("%s was told of the break twice:\n%s" % (a.user, second.describe()))
    print("lock details and the break notice seen across the mounts", flush=True)
    return failures


def stopped_holder(mounts, writers, env, log):
    """Phase 3: a writer stopped while it holds the project lock. Returns the failures."""
    failures = []
    share_lock = os.path.join(mounts.share, "arch", ".vok-lock.Demo.VOK")
    stopper, waiter_a, waiter_b = writers[0], writers[1], writers[WRITERS - 1]  # A, A, B
    names = stopper.files
    p = None
    for attempt in range(20):
        contents = {}
        for n in names:
            stopper.edit(n)
            contents[n] = file_state(os.path.join(stopper.work, n))
        p = subprocess.Popen([CLI, "-p", stopper.project, "-w", stopper.work, "--user",
                              stopper.user, "--yes", "checkin", "-m", "stopped"] + names,
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        held = False
        deadline = time.monotonic() + 60
        mine = ("pid=%d\n" % p.pid).encode()
        while p.poll() is None and time.monotonic() < deadline:
            try:
                with open(share_lock, "rb") as f:
                    if mine in f.read():
                        p.send_signal(signal.SIGSTOP)
                        with open(share_lock, "rb") as g:
                            held = mine in g.read()
                        if held:
                            break
                        p.send_signal(signal.SIGCONT)
            except FileNotFoundError:
                pass
            time.sleep(0.0005)
        if held:
            break
        p.communicate(timeout=DEADLINE)
        p = None
    if p is None:
        return ["the writer could not be stopped while it held the lock (20 tries)"]
    print("stopped %s (process %d) while it held the project lock (try %d)"
          % (stopper.user, p.pid, attempt + 1), flush=True)
    try:
        before = Project.read(os.path.join(mounts.share, "arch", "Demo.VOK"))
        target = sorted(log.checkins)[0]
        # Through mount A and mount B at once: both wait, say who holds the lock, give up.
        results = {}

        def attempt_label(w, label):
            results[w.user] = vok(CLI, ["-p", w.project, "-w", w.work, "--user", w.user,
                                        "--wait", "3", "label", label, target], env,
                                  deadline=60)

        threads = [threading.Thread(target=attempt_label, args=(w, "WAITED-" + w.user))
                   for w in (waiter_a, waiter_b)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for user, r in sorted(results.items()):
            if r.rc != 1 or "Labelled" in r.out:
                failures.append("%s: a command behind the stopped holder did not give up with 1:"
                                "\n%s" % (user, r.describe()))
            if "process %d" % p.pid not in r.err:
                failures.append("%s: stderr does not name the holder (process %d):\n%s"
                                % (user, p.pid, r.describe()))
            if not 3 <= r.seconds < 20:
                failures.append("%s: gave up after %.1f s with --wait 3" % (user, r.seconds))
            print("%s waited %.1f s and gave up with %s" % (user, r.seconds, r.rc), flush=True)
        after = Project.read(os.path.join(mounts.share, "arch", "Demo.VOK"))
        if after is None or before is None or after.sections != before.sections:
            failures.append("the project changed while its lock was held by a stopped writer")

        broke = vok(CLI, ["-p", waiter_b.project, "-w", waiter_b.work, "--yes", "break-lock"],
                    env, deadline=60)
        if broke.rc != 0 or "Broke the project lock" not in broke.out:
            failures.append("break-lock through the other mount:\n" + broke.describe())
        for w in (waiter_a, waiter_b):
            r = vok(CLI, ["-p", w.project, "-w", w.work, "--user", w.user, "--wait", "30",
                          "label", "AFTER-" + w.user, target], env, deadline=60)
            if r.rc != 0 or ("Labelled " + target) not in r.out:
                failures.append("%s: did not go on after the lock was broken:\n%s"
                                % (w.user, r.describe()))
    finally:
        p.send_signal(signal.SIGCONT)
        try:
            out, err = p.communicate(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            failures.append("the continued writer did not end")
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    print("the continued writer ended with %s: %s" % (
        p.returncode, (err.strip().splitlines() or [""])[-1][:300]), flush=True)
    if p.returncode != 3 or "Checked in" in out or "removed by another user" not in err:
        failures.append("the writer whose lock was broken was not refused with 3:\n"
                        "  rc %s\n  stdout: %s\n  stderr: %s" % (p.returncode, out, err))
    project = Project.read(os.path.join(mounts.share, "arch", "Demo.VOK"))
    if project is None:
        return failures + ["the project file is unreadable after the stopped writer"]
    for n in names:
        if any(v == "stopped" for v in project.sections.get(n, {}).values()):
            failures.append("the refused check-in of %s was recorded" % n)
        if file_state(os.path.join(stopper.work, n)) != contents[n]:
            failures.append("the refused check-in changed the work file " + n)
    labels = project.sections.get("LABELS", {})
    if labels.get(target) not in ("AFTER-" + waiter_a.user, "AFTER-" + waiter_b.user):
        failures.append("the labels made after the break are lost: %s=%r"
                        % (target, labels.get(target)))
    for entry in os.listdir(os.path.join(mounts.share, "arch")):
        if "@" in entry and not entry.startswith("."):
            name, version = entry.split("@", 1)
            if project.value(name, version) is None:
                failures.append("a revision file without its record after the refused commit: "
                                + entry)
    left = leftovers(os.path.join(mounts.share, "arch")) + leftovers(stopper.work)
    if left:
        failures.append("left behind by the refused writer: %s" % left)
    return failures


def main():
    global CLI
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    CLI = os.path.abspath(sys.argv[1])
    require_root("the two-mounts test (FUSE mounts, an sshd)")
    if not os.path.exists("/dev/fuse"):
        skip("no /dev/fuse on this machine")
    for tool in ("sshfs", "ssh-keygen"):
        if not have(tool):
            skip(tool + " is missing (scripts/install-deps --tests installs sshfs and openssh-server)")
    if not os.access(SSHD, os.X_OK):
        skip(SSHD + " is missing (scripts/install-deps --tests installs openssh-server)")
    rounds = int(os.environ.get("VOK_TWO_MOUNTS_ROUNDS", "6"))
    seed = int(os.environ.get("VOK_TWO_MOUNTS_SEED", "7"))
    root = tempfile.mkdtemp(prefix="vok-two-mounts-")
    os.chmod(root, 0o755)
    mounts = Mounts(root)
    failures = []
    try:
        problem = mounts.up()
        if problem:
            skip("the two sshfs mounts cannot be made here: " + problem)
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "XDG_CONFIG_HOME": os.path.join(root, "cfg"), "HOME": os.path.join(root, "cfg")}
        os.makedirs(env["XDG_CONFIG_HOME"])
        work = [os.path.join(root, "work", "w%d" % i) for i in range(WRITERS)]
        for w in work:
            os.makedirs(w)
        created = vok(CLI, ["-w", work[0], "create", "Demo", "--archive",
                            os.path.join(mounts.points[0], "arch")], env)
        if created.rc != 0:
            failures.append("create through mount A: " + created.describe())
            verdict(failures, "two mounts")
        log = Log()
        writers = [Writer(i, mounts.points[i * 2 // WRITERS], os.path.join(
            mounts.points[i * 2 // WRITERS], "arch", "Demo.VOK"), work[i], env, seed, log)
            for i in range(WRITERS)]
        started = time.monotonic()
        concurrent_phase(writers, rounds, log)
        print("%d writers, %d rounds: %d commands in %.1f s; %d revisions checked in, %d "
              "check-outs reported, %d not done, %d labels" % (
                  WRITERS, rounds, log.commands, time.monotonic() - started,
                  len(log.checkins), len(log.checked_out), len(log.refused),
                  sum(len(v) for v in log.labels.values())), flush=True)
        failures += log.failures
        failures += check_final_state(os.path.join(mounts.share, "arch"), writers, log)
        failures += lock_details_across_mounts(writers)
        failures += stopped_holder(mounts, writers, env, log)
    finally:
        mounts.down()
        shutil.rmtree(root, ignore_errors=True)
    verdict(failures, "two mounts: %d writers, %d rounds" % (WRITERS, rounds))


if __name__ == "__main__":
    main()
