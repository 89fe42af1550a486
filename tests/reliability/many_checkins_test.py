#!/usr/bin/env python3
"""Many check-ins at once through two sshfs mounts with sshfs's default caching (attributes,
directories and names cached for seconds), the way users mount a share: eight writers, four
through each mount (workstations ws1 and ws2), each checking in 30 new files of its own, one
vok-cli command per file, all at once. Afterwards, read on the server through its own
directory (vok-cli -p <share>/Many.VOK list/log --json):
  - every check-in a writer was told is done is recorded, as version 1.0, with the writer's
    description and user name, and its revision file holds the bytes checked in;
  - nothing is recorded that its writer was not told was done, and no revision file is
    unrecorded;
  - every command ended within its deadline with 0 or 1 (1 only as a refusal that changed
    nothing), and no .vok-* file of the program is left.
Then a revision overwritten through one mount and copied out at once through the other (which
still caches the old size) must come out whole.

Usage: many_checkins_test.py VOK_CLI
Exit: 0 every check held, 1 one failed, 77 skipped (no root, FUSE, sshfs or sshd)."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import leftovers, skip, verdict, have  # noqa: E402
from network_support import bed, close_folder, free_port, missing_for  # noqa: E402

WRITERS = 8
CHECKINS = 30
DEADLINE = 300  # seconds one command may take before it counts as hung


class Stop(Exception):
    """The test cannot go on; the failures say why."""


def command(cli, host, project, work, user, args, env):
    """One vok-cli command as workstation host; returns (exit status or None, JSON, stderr)."""
    p = subprocess.Popen(["unshare", "-u", "sh", "-c", 'hostname "$0" && exec "$@"', host, cli,
                          "-p", project, "-w", work, "--user", user, "--json", "--no",
                          "--wait", "120"] + args, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = p.communicate(timeout=DEADLINE)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        rc = None
    try:
        answer = json.loads(out)
    except ValueError:
        answer = None
    return rc, answer, err.decode("utf-8", "replace").strip()


def writer(i, cli, view, work, env, told, problems, mutex):
    host = "ws1" if i < WRITERS // 2 else "ws2"
    user = "u%d" % i
    project = os.path.join(view, "Many.VOK")
    for n in range(CHECKINS):
        name = "w%d_%02d.txt" % (i, n)
        data = ("file %s by %s\r\n%s\r\n" % (name, user, "x" * (n * 37 % 900))).encode()
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        description = "new %s n%d" % (user, n)
        rc, answer, err = command(cli, host, project, work, user,
                                  ["checkin", name, "-m", description], env)
        items = (answer or {}).get("items") or []
        done = [it for it in items if it.get("outcome") == "done"]
        with mutex:
            if rc == 0 and len(done) == 1:
                told[name] = (done[0].get("version"), description, user,
                              hashlib.sha1(data).hexdigest())
            elif rc == 1 and not done:
                problems["refused"].append("%s: %s" % (name, err[-300:]))
            else:
                problems["failed"].append("checkin %s by %s through %s ended with %s: %s %s" % (
                    name, user, host, "no end within %d s" % DEADLINE if rc is None else rc,
                    json.dumps(answer)[:400], err[-400:]))


def server_view(cli, project, work, env, args):
    p = subprocess.run([cli, "-p", project, "-w", work, "--json"] + args, env=env,
                       capture_output=True, timeout=120)
    try:
        return json.loads(p.stdout)
    except ValueError:
        return {"error": p.stderr.decode("utf-8", "replace")}


def overwrite_read_through_other_mount(cli, views, server, root, env, failures):
    """A revision overwritten through mount A ("Overwrite existing archive version?" answered
    Yes) and copied out at once through mount B, which still caches the old revision's size:
    the copy holds the new bytes whole, each round longer than the last. The first check-in
    comes through a mount that still shows the temporary directory another machine removed."""
    try:
        os.makedirs(os.path.join(views[0], ".vok-tmp"), exist_ok=True)
        os.stat(os.path.join(views[0], ".vok-tmp"))
        if os.path.isdir(os.path.join(server, ".vok-tmp")):
            os.rmdir(os.path.join(server, ".vok-tmp"))
    except OSError as e:
        failures.append("the temporary directory could not be set up: %s" % e)
    work_a, work_b = os.path.join(root, "work", "over-a"), os.path.join(root, "work", "over-b")
    os.makedirs(work_a)
    os.makedirs(work_b)
    name = "over.txt"

    def run(view, work, args):
        return subprocess.run([cli, "-p", os.path.join(view, "Many.VOK"), "-w", work, "--yes"]
                              + args, env=env, capture_output=True, timeout=120)

    for n in range(4):
        data = ("round %d %s\n" % (n, "y" * (300 * (n + 1)))).encode()
        path = os.path.join(work_a, name)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "wb") as f:
            f.write(data)
        r = run(views[0], work_a, ["checkin", name, "-r", "1.0", "-m", "round %d" % n])
        if r.returncode != 0:
            failures.append("overwrite round %d through mount A: %s" % (n, r.stderr.decode(
                "utf-8", "replace")))
            return
        r = run(views[1], work_b, ["copyout", name + "@1.0"])
        try:
            with open(os.path.join(work_b, name), "rb") as f:
                got = f.read()
        except OSError:
            got = b""
        if r.returncode != 0 or got != data:
            failures.append("copy-out through mount B right after overwrite round %d through A "
                            "gave %d bytes of %d (exit %d): %s" % (
                                n, len(got), len(data), r.returncode,
                                r.stderr.decode("utf-8", "replace")[-300:]))
    print("overwritten revision copied out at once through the other mount: 4 rounds checked",
          flush=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    cli = os.path.abspath(sys.argv[1])
    why = missing_for("sshfs")
    if why is None and not have("unshare"):
        why = "unshare (util-linux) is missing"
    if why:
        skip("two default-cached sshfs mounts: " + why)
    root = tempfile.mkdtemp(prefix="vok-many-checkins-")
    os.chmod(root, 0o755)
    mounts = os.path.join(root, "mounts")
    bed_env = {"SSHFS_CACHE": "default", "TWO_MOUNTS_PORT": str(free_port())}
    failures = []
    told, problems, mutex = {}, {"refused": [], "failed": []}, threading.Lock()
    env = {"PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL": "C.UTF-8", "NO_COLOR": "1",
           "HOME": os.path.join(root, "home"), "XDG_CONFIG_HOME": os.path.join(root, "home"),
           "XDG_CACHE_HOME": os.path.join(root, "home", "cache")}
    os.makedirs(env["XDG_CACHE_HOME"])
    try:
        rc, output = bed("two-mounts", ["up", mounts], bed_env)
        if rc != 0:
            failures.append("the two sshfs mounts did not come up (%d): %s" % (rc, output))
            raise Stop()
        views = [os.path.join(mounts, m, "many") for m in ("A", "B")]
        server = os.path.join(mounts, "share", "many")
        work = [os.path.join(root, "work", "w%d" % i) for i in range(WRITERS)]
        for w in work:
            os.makedirs(w)
        created = subprocess.run([cli, "-w", work[0], "create", "Many", "--archive", views[0]],
                                 env=env, capture_output=True, timeout=120)
        if created.returncode != 0:
            failures.append("create through mount A: %s" % created.stderr.decode(errors="replace"))
            raise Stop()
        started = time.monotonic()
        threads = [threading.Thread(target=writer, args=(
            i, cli, views[i * 2 // WRITERS], work[i], env, told, problems, mutex))
            for i in range(WRITERS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        seconds = time.monotonic() - started
        failures += problems["failed"]
        failures += ["a check-in was refused: " + r for r in problems["refused"]]

        # What the server holds, read through its own directory.
        project = os.path.join(server, "Many.VOK")
        listed = server_view(cli, project, work[0], env, ["list"])
        if "rows" not in listed:
            failures.append("list on the server: %s" % json.dumps(listed)[:1000])
        # list shows every archived file; log says which revisions the project file records.
        listed = {row["file"] for row in listed.get("rows", [])}
        recorded = {}
        for name in sorted(listed | set(told)):
            rows = server_view(cli, project, work[0], env, ["log", name]).get("rows", [])
            if rows:
                recorded[name] = [(r.get("version"), r.get("description"),
                                   r.get("checked_in_by")) for r in rows]
        for name, (version, description, user, digest) in sorted(told.items()):
            if name not in recorded:
                failures.append("%s@%s was reported checked in by %s but the project file does "
                                "not record it" % (name, version, user))
            elif recorded[name] != [(version, description, user)] or version != "1.0":
                failures.append("%s: reported %s by %s (%r), recorded %r" % (
                    name, version, user, description, recorded[name]))
            revision = os.path.join(server, "%s@%s" % (name, version))
            try:
                with open(revision, "rb") as f:
                    if hashlib.sha1(f.read()).hexdigest() != digest:
                        failures.append(revision + " does not hold the bytes checked in")
                if os.stat(revision).st_mode & 0o222:
                    failures.append(revision + " is writable")
            except OSError as e:
                failures.append("revision file of a reported check-in: %s" % e)
        for name in sorted(set(recorded) - set(told)):
            failures.append("%s is recorded but nobody was told it was checked in" % name)
        for entry in sorted(os.listdir(server)):
            if "@" in entry and not entry.startswith(".") and \
                    entry.split("@")[0] not in recorded:
                failures.append("revision file without record: " + entry)
        overwrite_read_through_other_mount(cli, views, server, root, env, failures)
        for directory in [server] + work:
            failures += ["left behind in %s: %s" % (directory, n) for n in leftovers(directory)]
        print("%d writers x %d check-ins through two default-cached sshfs mounts: %d reported, "
              "%d recorded, %d refused, %d failed, in %.1f s" % (
                  WRITERS, CHECKINS, len(told), len(recorded), len(problems["refused"]),
                  len(problems["failed"]), seconds), flush=True)
    except Stop:
        pass
    finally:
        bed("two-mounts", ["down", mounts], bed_env)
        close_folder(root, failures)
    verdict(failures, "many check-ins: %d writers x %d" % (WRITERS, CHECKINS))


if __name__ == "__main__":
    main()
