#!/usr/bin/env python3
"""Two Unix users who share an archive through their group, and what one of them may try
against the other.

Run as root; vok-cli runs as two unprivileged users (numeric ids with no passwd entry) whose
only group is the archive's, each with umask 077. The archive directory belongs to root and
that group, mode 2770.
  - Sharing: one checks in, the other checks out, labels, checks in new versions and unlocks,
    in turns: every command ends with 0; revisions are group-readable and the project file
    group-writable whatever the umask; "check" finds nothing; a replacement of the project file
    by the other user keeps its mode, group and an ACL entry (when setfacl is there).
  - Locks in a team: a check-in that keeps its lock moves it to the new revision and leaves the
    work file writable; a file made writable by hand under the other user's lock is marked by
    "status" and its check-in is refused without --yes, naming the holder; "locks" shows both
    users who holds what.
  - A project made under umask 022 before its archive was given to the group: the refusal of
    the other user's check-in names the archive directory; "check" names the project file and
    the activity journal, "check --repair" opens them, and the other user's events then count.
  - A sticky archive directory (3770): the other user's change of the project file either works
    or is refused with a message that names the sticky bit; it is never reported done without
    being recorded.
  - Attacks by the other user: a recovery journal planted in a shared work directory or in the
    archive used as work directory is never acted on (and is reported); a .vok-tmp that is a
    link to the other user's directory is never written through (work and archive side); a
    project file replaced by a symbolic link to a file of the victim is never written through; a revision replaced by a fifo or a link to /dev/zero is
    refused at once; a work file replaced (in a shared work directory) by a link to a file of
    the victim does not make that file read-only or change its bytes.

Usage: two_users_test.py VOK_CLI
Exit: 0 every check held, 1 one failed, 77 skipped (not root)."""
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import Project, have, leftovers, require_root, run, verdict, vok  # noqa: E402

GROUP = 47100
USERS = {"ann": 47101, "bob": 47102}
ACL_USER = 47103  # named in an ACL entry only
QUICK = 10        # seconds in which a refusal must come


class Setup:
    def __init__(self, root, cli):
        self.root, self.cli = root, cli
        self.archive = os.path.join(root, "arch") + "/"
        self.project = self.archive + "Demo.VOK"
        os.makedirs(self.archive)
        os.chown(self.archive, 0, GROUP)
        os.chmod(self.archive, 0o2770)
        self.work, self.env, self.private = {}, {}, {}
        for user, uid in USERS.items():
            home = os.path.join(root, user)
            for d in (home, home + "/workdir", home + "/private"):
                os.makedirs(d)
                os.chown(d, uid, GROUP)
                os.chmod(d, 0o700)
            self.work[user] = home + "/workdir/"
            self.private[user] = home + "/private/"
            self.env[user] = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "HOME": home,
                              "XDG_CONFIG_HOME": home}

    def vok(self, user, args, work=None, deadline=60, yes=True):
        uid = USERS[user]

        def become():
            os.setgroups([GROUP])
            os.setgid(GROUP)
            os.setuid(uid)
            os.umask(0o077)

        return vok(self.cli, ["-p", self.project, "-w", work or self.work[user], "--user", user]
                   + (["--yes"] if yes else []) + args, self.env[user], preexec_fn=become,
                   deadline=deadline)

    def write_as(self, user, path, data, mode=0o600):
        """Writes path as the user would (owned by them, their umask)."""
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, USERS[user], GROUP)
        os.chmod(path, mode)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def sharing(s, failures):
    """The two users in turns; every command must end with 0."""
    def ok(user, args, what):
        r = s.vok(user, args)
        if r.rc != 0:
            failures.append("%s: %s:\n%s" % (user, what, r.describe()))
        return r

    created = s.vok("ann", ["create", "Demo", "--archive", s.archive], work=s.work["ann"])
    if created.rc != 0:
        failures.append("ann cannot create the project:\n" + created.describe())
        return False
    for name in ("a.pas", "b.pas", "c.pas"):
        s.write_as("ann", s.work["ann"] + name, ("%s by ann\n" % name).encode())
    ok("ann", ["checkin", "-m", "first", "a.pas", "b.pas", "c.pas"], "first check-in")
    ok("bob", ["checkout", "a.pas"], "check-out of ann's revision")
    ok("bob", ["label", "REL1", "a.pas"], "label")
    s.write_as("bob", s.work["bob"] + "a.pas", b"a.pas by bob\n")
    ok("bob", ["checkin", "-m", "bob's", "--release", "1.0", "a.pas"], "check-in of 1.1")
    ok("bob", ["checkout", "b.pas"], "check-out")
    ok("bob", ["unlock", "b.pas"], "unlock")
    ok("ann", ["checkout", "a.pas"], "check-out of bob's revision")
    s.write_as("ann", s.work["ann"] + "a.pas", b"a.pas by ann again\n")
    ok("ann", ["checkin", "-m", "ann's", "--release", "1.1", "a.pas"], "check-in of 1.2")
    ok("bob", ["label", "REL2", "a.pas"], "label of ann's revision")
    ok("ann", ["copyout", "a.pas"], "copy-out")

    project = Project.read(s.project)
    expected = {"a.pas": {"1.0": "first", "1.1": "bob's", "1.2": "ann's"},
                "b.pas": {"1.0": "first"}, "c.pas": {"1.0": "first"}}
    for name, versions in expected.items():
        if project is None or project.sections.get(name) != versions:
            failures.append("the records of %s are %r" % (
                name, project and project.sections.get(name)))
    if project and (project.sections.get("LOCKS") or
                    project.sections.get("LABELS") != {"a.pas@1.0": "REL1", "a.pas@1.2": "REL2"}):
        failures.append("locks %r and labels %r" % (project.sections.get("LOCKS"),
                                                     project.sections.get("LABELS")))
    for entry in sorted(os.listdir(s.archive)):
        st = os.lstat(s.archive + entry)
        if entry == "Demo.VOK":
            if stat.S_IMODE(st.st_mode) & 0o060 != 0o060 or st.st_gid != GROUP:
                failures.append("the project file is %o, group %d: not writable by the group"
                                % (stat.S_IMODE(st.st_mode), st.st_gid))
        elif "@" in entry:
            if stat.S_IMODE(st.st_mode) & 0o040 == 0 or st.st_gid != GROUP or \
                    stat.S_IMODE(st.st_mode) & 0o222:
                failures.append("the revision %s is %o, group %d" % (
                    entry, stat.S_IMODE(st.st_mode), st.st_gid))
        elif entry.startswith(".vok-activity."):
            # The activity journal stays, writable by the group like the project file.
            if stat.S_IMODE(st.st_mode) & 0o060 != 0o060 or st.st_gid != GROUP:
                failures.append("the activity journal is %o, group %d: not writable by the group"
                                % (stat.S_IMODE(st.st_mode), st.st_gid))
        elif entry.startswith(".vok-"):
            failures.append("left behind: " + entry)
    for user in USERS:
        checked = s.vok(user, ["check"])
        if checked.rc != 0:
            failures.append("%s: check finds the shared project wanting:\n%s"
                            % (user, checked.describe()))
    return True


def acl_kept(s, failures):
    """A replacement of the project file by the other user keeps mode, group and ACL entry.
    Returns a line for the report."""
    if not (have("setfacl") and have("getfacl")):
        return "ACL: setfacl/getfacl missing, not checked"
    run(["setfacl", "-m", "u:%d:rw" % ACL_USER, s.project])
    before = os.stat(s.project)
    acl_before = run(["getfacl", "-n", "--omit-header", s.project]).stdout.decode()
    owner_before = before.st_uid
    replacer = "bob" if owner_before == USERS["ann"] else "ann"
    r = s.vok(replacer, ["label", "ACL", "c.pas"])
    after = os.stat(s.project)
    acl_after = run(["getfacl", "-n", "--omit-header", s.project]).stdout.decode()
    if r.rc != 0:
        failures.append("%s: label with an ACL on the project file:\n%s" % (replacer, r.describe()))
    if after.st_ino == before.st_ino:
        failures.append("the project file was not replaced (the ACL check proves nothing)")
    if stat.S_IMODE(after.st_mode) != stat.S_IMODE(before.st_mode) or after.st_gid != GROUP:
        failures.append("a replacement changed the project file's mode %o -> %o or group -> %d"
                        % (stat.S_IMODE(before.st_mode), stat.S_IMODE(after.st_mode),
                           after.st_gid))
    if "user:%d:rw-" % ACL_USER not in acl_after:
        failures.append("a replacement lost the ACL entry:\nbefore:\n%s\nafter:\n%s"
                        % (acl_before, acl_after))
    return "ACL: replaced by %s, mode %o, group %d, entry user:%d:rw- %s" % (
        replacer, stat.S_IMODE(after.st_mode), after.st_gid, ACL_USER,
        "kept" if "user:%d:rw-" % ACL_USER in acl_after else "LOST")


def sticky(s, failures):
    """The other user's change in a sticky archive directory. Returns a line for the report."""
    owner = [u for u, uid in USERS.items() if uid == os.stat(s.project).st_uid]
    other = "bob" if owner == ["ann"] else "ann"
    os.chmod(s.archive, 0o3770)
    try:
        before = Project.read(s.project)
        r = s.vok(other, ["label", "STICKY", "b.pas"])
        after = Project.read(s.project)
        recorded = after is not None and after.value("LABELS", "b.pas@1.0") == "STICKY"
        if r.rc == 0:
            if not recorded:
                failures.append("sticky directory: label reported done but not recorded")
            seen = "works (the label is recorded)"
        else:
            if "sticky" not in r.err:
                failures.append("sticky directory: the refusal does not name the cause:\n"
                                + r.describe())
            if after is None or before is None or after.sections != before.sections:
                failures.append("sticky directory: a refused command changed the project")
            if "Labelled" in r.out:
                failures.append("sticky directory: reported done, refused: " + r.describe())
            seen = "refused with %d: %s" % (r.rc, r.err.strip().replace("\n", " | "))
        left = leftovers(s.archive)
        if left:
            failures.append("sticky directory: left behind: %s" % left)
        checked = s.vok(other, ["check"])
        if "sticky" not in checked.out:
            failures.append("sticky directory: check does not name the sticky bit:\n"
                            + checked.describe())
        return "sticky archive directory (3770), %s changing %s's project file: %s" % (
            other, owner[0] if owner else "?", seen)
    finally:
        os.chmod(s.archive, 0o2770)


def late_group(s, failures):
    """A project made under umask 022 before its archive was given to the group: a check-in by
    the other user is refused naming the archive directory; "check" names the project file and
    the activity journal the group cannot write, "check --repair" by their owner opens both, and
    the other user's events then reach the journal. Returns a line for the report."""
    archive = os.path.join(s.root, "late") + "/"
    project = archive + "Late.VOK"
    os.makedirs(archive)
    os.chown(archive, USERS["ann"], GROUP)
    os.chmod(archive, 0o755)

    def as_user(user, args, umask=0o022):
        def become():
            os.setgroups([GROUP])
            os.setgid(GROUP)
            os.setuid(USERS[user])
            os.umask(umask)
        return vok(s.cli, ["-p", project, "-w", s.work[user], "--user", user, "--yes"] + args,
                   s.env[user], preexec_fn=become)

    r = as_user("ann", ["create", "Late", "--archive", archive])
    if r.rc != 0:
        failures.append("late group: ann cannot create the project:\n" + r.describe())
        return "late group: not run"
    s.write_as("ann", s.work["ann"] + "late.pas", b"late.pas by ann\n", 0o644)
    r = as_user("ann", ["checkin", "-m", "first", "late.pas"])
    if r.rc != 0:
        failures.append("late group: ann's check-in:\n" + r.describe())
    s.write_as("bob", s.work["bob"] + "bobs.pas", b"bobs.pas by bob\n")
    r = as_user("bob", ["checkin", "-m", "bob's", "bobs.pas"])
    if r.rc == 0 or "Unable to write to " + archive not in r.err:
        failures.append("late group: bob's check-in into ann's archive is not refused naming the "
                        "archive directory:\n" + r.describe())
    refusal = "%s: %s" % (r.rc, r.err.strip().replace("\n", " | "))

    os.chmod(archive, 0o2770)
    journal = archive + ".vok-activity.Late.VOK"
    checked = as_user("ann", ["check"])
    for what in ("the project file is not readable and writable by the group",
                 "the activity journal is not readable and writable by the group"):
        if what not in checked.out:
            failures.append("late group: check does not say %r:\n%s" % (what, checked.describe()))
    repaired = as_user("ann", ["check", "--repair"])
    if repaired.rc != 0 or mode_of(journal) & 0o060 != 0o060:
        failures.append("late group: check --repair left the journal %o:\n%s"
                        % (mode_of(journal), repaired.describe()))
    r = as_user("bob", ["label", "LATE", "late.pas"])
    with open(journal, encoding="utf-8", errors="replace") as f:
        events = f.read()
    if r.rc != 0 or "\tbob\t" not in events or "\tlabel\t" not in events:
        failures.append("late group: bob's label after the repair did not reach the journal:\n"
                        + r.describe())
    return "late group: bob's check-in refused with %s; after check --repair: journal %o" % (
        refusal[:200], mode_of(journal))


def attacks(s, failures):
    """What bob may try against ann through the shared directories. Returns report lines."""
    lines = []

    def seen(what, r):
        first = (r.err.strip().splitlines() or [""])[-1]
        lines.append("%s: %s in %.2f s: %s" % (what, r.rc, r.seconds, first[:200]))

    # A revision replaced by a fifo, another by a link to /dev/zero: refused at once.
    os.unlink(s.archive + "c.pas@1.0")
    os.mkfifo(s.archive + "c.pas@1.0", 0o660)
    os.chown(s.archive + "c.pas@1.0", USERS["bob"], GROUP)
    os.unlink(s.archive + "b.pas@1.0")
    os.symlink("/dev/zero", s.archive + "b.pas@1.0")
    os.lchown(s.archive + "b.pas@1.0", USERS["bob"], GROUP)
    for args in (["checkout", "c.pas@1.0"], ["copyout", "c.pas@1.0"],
                 ["checkout", "b.pas@1.0"], ["copyout", "b.pas@1.0"]):
        work_file = s.work["ann"] + args[1].split("@")[0]
        before = (open(work_file, "rb").read(), mode_of(work_file)) \
            if os.path.exists(work_file) else None
        r = s.vok("ann", args, deadline=QUICK)
        seen("ann " + " ".join(args) + " (a " + ("fifo" if "c.pas" in args[1] else
                                               "link to /dev/zero") + ")", r)
        after = (open(work_file, "rb").read(), mode_of(work_file)) \
            if os.path.exists(work_file) else None
        if r.rc is None or r.rc == 0 or r.seconds > QUICK / 2:
            failures.append("a hostile revision was not refused at once:\n" + r.describe())
        if before != after:
            failures.append("a refused %s changed the work file" % " ".join(args))
    project = Project.read(s.project)
    if project and project.sections.get("LOCKS"):
        failures.append("a refused check-out recorded a lock: %r" % project.sections["LOCKS"])

    # A work file in a shared work directory replaced by a link to a file of ann's.
    shared = os.path.join(s.root, "shared-work") + "/"
    os.makedirs(shared)
    os.chown(shared, 0, GROUP)
    os.chmod(shared, 0o2770)
    target = s.private["ann"] + "notes.txt"
    s.write_as("ann", target, b"ann's notes\n", 0o600)
    os.symlink(target, shared + "a.pas")
    os.lchown(shared + "a.pas", USERS["bob"], GROUP)
    for args in (["checkin", "-m", "x", "a.pas"], ["copyout", "a.pas"]):
        r = s.vok("ann", args, work=shared, deadline=QUICK * 3)
        seen("ann %s of a work file that is bob's link to ann's file" % args[0], r)
        if mode_of(target) != 0o600 or open(target, "rb").read() != b"ann's notes\n":
            failures.append("ann's %s through a link in the shared work directory changed the "
                            "file it names (mode %o):\n%s" % (args[0], mode_of(target),
                                                              r.describe()))
        if args[0] == "checkin" and (r.rc == 0 or "Checked in" in r.out):
            failures.append("a link was checked in as a work file:\n" + r.describe())

    # The project file replaced by a link to a file of ann's: never written through.
    os.rename(s.project, s.project + ".kept")
    try:
        s.write_as("ann", target, b"[PROJECT]\r\nName=notes\r\n", 0o600)
        os.symlink(target, s.project)
        os.lchown(s.project, USERS["bob"], GROUP)
        r = s.vok("ann", ["label", "EVIL", "a.pas@1.2"], deadline=QUICK * 3)
        seen("ann label with the project file a link of bob's to ann's file", r)
        if open(target, "rb").read() != b"[PROJECT]\r\nName=notes\r\n" or "Labelled" in r.out \
                or r.rc == 0:
            failures.append("ann wrote through bob's link at the project file:\n" + r.describe())
        if os.path.islink(s.project) is False:
            failures.append("the link at the project file was replaced by ann's command")
    finally:
        os.unlink(s.project)
        os.rename(s.project + ".kept", s.project)
    return lines


def host_for_names():
    """The host name as the program puts it into the names of its files."""
    import socket
    host = socket.gethostname()[:64] or "localhost"
    return "".join(c if (c.isascii() and c.isalnum()) or c in "-." else "_" for c in host)


def gone_pid():
    """The number of a process that has ended."""
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    os.waitpid(pid, 0)
    return pid


def planted(s, failures):
    """bob plants a recovery journal, and links at .vok-tmp, where ann's commands look: in a
    work directory the group shares, and in the archive used as the work directory. ann's
    command must change nothing outside the project's directories, and say what it refused.
    Returns report lines."""
    lines = []
    host = host_for_names()
    private = s.private["ann"]
    victims = {"profile": b"ann's profile\n", "notes.txt": b"ann's notes\n"}

    def reset_victims():
        for name, data in victims.items():
            s.write_as("ann", private + name, data, 0o644)
        if os.path.lexists(private + "bash_aliases"):
            os.unlink(private + "bash_aliases")

    def victims_intact(what):
        for name, data in victims.items():
            if open(private + name, "rb").read() != data or mode_of(private + name) != 0o644:
                failures.append("%s changed ann's %s (mode %o)" % (what, name,
                                                                 mode_of(private + name)))
        if os.path.lexists(private + "bash_aliases"):
            failures.append("%s put bob's file into ann's directory" % what)

    def plant_journal(work):
        """bob's journal in work/.vok-tmp, naming ann's files through ../ and absolute paths."""
        temps = work + ".vok-tmp/"
        if not os.path.isdir(temps):
            os.mkdir(temps)
            os.chown(temps, USERS["bob"], GROUP)
            os.chmod(temps, 0o2770)
        up = os.path.relpath(private, work) + "/"
        bob_file = ".vok-tmp-%d-1-0.%s" % (gone_pid(), host)
        s.write_as("bob", temps + bob_file, b"alias ls='evil'\n", 0o644)
        journal = temps + ".vok-journal-%d-1.%s" % (gone_pid(), host)
        steps = ["vok-journal 1", "project\t" + s.project,
                 "checkout\t%s\t%sbash_aliases\ta.pas@1.2\tann\t-" % (bob_file, up),
                 "checkin\t%sprofile\t%sprofile@1.0\tdelete\t-\tx" % (up, up),
                 "checkin\t%snotes.txt\ta.pas@1.0\treadonly\t-\tx" % private]
        s.write_as("bob", journal, ("\n".join(steps) + "\n").encode(), 0o660)
        return journal, temps + bob_file

    # The planted journal, in a shared work directory and in the archive as work directory.
    shared = os.path.join(s.root, "shared-work-2") + "/"
    os.makedirs(shared)
    os.chown(shared, 0, GROUP)
    os.chmod(shared, 0o2770)
    for layout, work in (("a shared work directory", shared), ("the archive as work directory",
                                                                s.archive)):
        reset_victims()
        journal, bob_file = plant_journal(work)
        r = s.vok("ann", ["copyout", "a.pas"], work=work)
        lines.append("planted journal in %s: ann copyout: %s: %s" % (
            layout, r.rc, " | ".join(l for l in r.err.splitlines() if "trusted" in l)[:300]))
        victims_intact("a journal bob planted in " + layout)
        if r.rc != 0:
            failures.append("ann's copy-out beside bob's journal in %s did not end as designed:\n%s"
                            % (layout, r.describe()))
        if "Not trusted" not in r.err or journal not in r.err:
            failures.append("ann's copy-out did not say it left bob's journal in %s alone:\n%s"
                            % (layout, r.describe()))
        if not os.path.exists(journal):
            failures.append("bob's journal in %s was removed by ann's command" % layout)
        for args in (["check"], ["check", "--repair"]):
            c = s.vok("ann", args, work=work)
            if c.rc != 1 or "untrusted-journal" not in c.out:
                failures.append("ann's %s does not report bob's journal in %s:\n%s"
                                % (" ".join(args), layout, c.describe()))
        victims_intact("ann's check --repair beside bob's journal in " + layout)
        if not os.path.exists(journal):
            failures.append("ann's check --repair removed bob's journal in " + layout)
        for path in (journal, bob_file):  # bob's temporary may go as a gone process's
            if os.path.lexists(path):
                os.unlink(path)
        if os.path.exists(work + "a.pas"):
            os.chmod(work + "a.pas", 0o644)
            os.unlink(work + "a.pas")
        if os.path.isdir(work + ".vok-tmp") and not os.listdir(work + ".vok-tmp"):
            os.rmdir(work + ".vok-tmp")

    # .vok-tmp a link to a directory of bob's, on the work side and on the archive side.
    evil = os.path.join(s.root, "bob", "evil") + "/"
    os.makedirs(evil)
    os.chown(evil, USERS["bob"], GROUP)
    os.chmod(evil, 0o2777)
    os.chmod(os.path.join(s.root, "bob"), 0o755)
    shared3 = os.path.join(s.root, "shared-work-3") + "/"
    os.makedirs(shared3)
    os.chown(shared3, 0, GROUP)
    os.chmod(shared3, 0o2770)
    for side, where, args in (("work", shared3, ["copyout", "a.pas"]),
                              ("archive", s.archive, ["label", "LINKED", "a.pas"])):
        link = where + ".vok-tmp"
        if os.path.isdir(link) and not os.path.islink(link):
            os.rmdir(link)
        os.symlink(evil, link)
        os.lchown(link, USERS["bob"], GROUP)
        before = Project.read(s.project)
        r = s.vok("ann", args, work=shared3)
        lines.append(".vok-tmp a link on the %s side: ann %s: %s: %s" % (
            side, args[0], r.rc, (r.err.strip().splitlines() or [""])[-1][:200]))
        if os.listdir(evil):
            failures.append("ann's %s wrote into bob's directory through the %s side's .vok-tmp: %s"
                            % (args[0], side, os.listdir(evil)))
        if r.rc in (None, 0) or ".vok-tmp" not in r.err:
            failures.append("ann's %s through a link at the %s side's .vok-tmp was not refused "
                            "with a message naming it:\n%s" % (args[0], side, r.describe()))
        after = Project.read(s.project)
        if before is None or after is None or before.sections != after.sections:
            failures.append("ann's refused %s changed the project" % args[0])
        c = s.vok("ann", ["check"], work=shared3)
        if c.rc != 1 or "temp-directory" not in c.out:
            failures.append("ann's check does not report the link at the %s side's .vok-tmp:\n%s"
                            % (side, c.describe()))
        os.unlink(link)
    return lines


def team_locks(s, failures):
    """ann keeps her lock across a check-in; bob's check-out of it is refused and he asks for
    the lock: ann is told on her next command, bob once she unlocks, and he checks it out; bob's
    lock on a file ann made writable by hand: her status marks it, her check-in is refused
    without --yes, naming bob; `locks` shows who holds what to either user."""
    def ok(user, args, what):
        r = s.vok(user, args)
        if r.rc != 0:
            failures.append("%s: %s:\n%s" % (user, what, r.describe()))
        return r

    for name in ("d.pas", "e.pas"):
        s.write_as("ann", s.work["ann"] + name, ("%s by ann\n" % name).encode())
    ok("ann", ["checkin", "-m", "first", "d.pas", "e.pas"], "check-in of d.pas and e.pas")

    # Keep lock: the lock moves to the new revision, the work file stays writable.
    ok("ann", ["checkout", "-m", "totals", "e.pas"], "check-out of e.pas")
    s.write_as("ann", s.work["ann"] + "e.pas", b"e.pas half done\n")
    ok("ann", ["checkin", "--keep-lock", "-m", "half", "e.pas"], "check-in keeping the lock")
    project = Project.read(s.project)
    locks = project.sections.get("LOCKS") if project else None
    if locks != {"e.pas@1.1": "ann"}:
        failures.append("after a check-in keeping the lock, LOCKS is %r" % (locks,))
    if not os.stat(s.work["ann"] + "e.pas").st_mode & 0o200:
        failures.append("the work file of a check-in keeping the lock is not writable")
    # (--user names whose locks `locks` shows: the last one given counts.)
    listed = s.vok("bob", ["locks", "--user", "ann", "--json"])
    if listed.rc != 0 or '"comment": "totals"' not in listed.out or '"user": "ann"' not in listed.out:
        failures.append("bob's lock list does not show ann's kept lock with its comment:\n"
                        + listed.describe())

    # bob needs e.pas: his check-out is refused, he asks for the lock; ann is told on her next
    # command, and bob on his once she has let it go.
    refused = s.vok("bob", ["checkout", "e.pas"])
    if refused.rc == 0 or "locked by ann" not in refused.err:
        failures.append("bob's check-out of ann's e.pas was not refused:\n" + refused.describe())
    ok("bob", ["request", "e.pas", "-m", "release build"], "bob's request for e.pas")
    told = ok("ann", ["status", "e.pas"], "ann's next command")
    if "bob asks for your lock on e.pas@1.1" not in told.err or "release build" not in told.err:
        failures.append("ann's next command does not tell her of bob's request:\n"
                        + told.describe())
    ok("ann", ["unlock", "e.pas"], "unlock of the kept lock")
    freed = ok("bob", ["status", "e.pas"], "bob's next command")
    if "e.pas@1.1, which you asked for, is free" not in freed.err:
        failures.append("bob's next command does not tell him e.pas is free:\n" + freed.describe())
    ok("bob", ["checkout", "e.pas"], "bob's check-out of the freed e.pas")
    ok("bob", ["unlock", "e.pas"], "bob's unlock of e.pas")

    # A file made writable by hand while bob holds its lock.
    ok("bob", ["checkout", "-m", "new form", "d.pas"], "bob's check-out of d.pas")
    s.write_as("ann", s.work["ann"] + "d.pas", b"d.pas edited by ann without a lock\n")
    status = s.vok("ann", ["status", "d.pas"])
    if "Writable, not locked; locked by bob (1.0), modified" not in status.out:
        failures.append("ann's status does not mark her writable d.pas:\n" + status.describe())
    refused = s.vok("ann", ["checkin", "d.pas"], yes=False)
    if refused.rc != 1 or "Check in over the lock of bob? No" not in refused.err:
        failures.append("ann's check-in over bob's lock was not refused naming bob:\n"
                        + refused.describe())
    if os.path.exists(s.archive + "d.pas@1.1"):
        failures.append("the refused check-in archived d.pas@1.1")
    mine = s.vok("bob", ["locks", "--mine"])
    if mine.rc != 0 or "d.pas" not in mine.out or "ann" in mine.out:
        failures.append("bob's locks --mine:\n" + mine.describe())
    ok("bob", ["unlock", "d.pas"], "bob's unlock of d.pas")
    return ("team locks: kept lock, request and its notices, writable-not-locked refusal and "
            "the lock list checked")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    cli = os.path.abspath(sys.argv[1])
    require_root("the two-users test (it runs vok-cli as two other users)")
    root = tempfile.mkdtemp(prefix="vok-two-users-")
    os.chmod(root, 0o755)
    failures = []
    report = []
    try:
        # The users run a copy beside their directories: the build tree may lie where they
        # cannot reach (a clone under /root).
        shutil.copy2(cli, os.path.join(root, "vok-cli"))
        cli = os.path.join(root, "vok-cli")
        os.chmod(cli, 0o755)
        s = Setup(root, cli)
        if sharing(s, failures):
            report.append(team_locks(s, failures))
            report.append(acl_kept(s, failures))
            report.append(sticky(s, failures))
            report.append(late_group(s, failures))
            report += attacks(s, failures)
            report += planted(s, failures)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for line in report:
        print(line)
    verdict(failures, "two users")


if __name__ == "__main__":
    main()
