#!/usr/bin/env python3
"""Archives on FUSE clients that cannot hold the project's lock are refused at the first
command, before anything is written: a Samba share (smbd of the test's own on a loopback port)
mounted through smbnetfs, and through gvfs (gvfsd-fuse, a private D-Bus session per mount).

For each client:
  - `create` with the archive on the mount;
  - `checkin` and `list` on a project that was made on the server (through the share's own
    directory, with a revision checked in) and is reached through the mount;
each exits 1 with "The archive <dir> lies on <mount point> (... file system <type>) ...
Nothing was changed.", and afterwards the share's directory and the work directory are as they
were (no .vok-* file, no new project or directory, no byte or permission changed).

A client whose bed cannot be made here is skipped with the bed's reason; the test exits 77 only
when both are.

Usage: refused_shares_test.py VOK_CLI
Exit: 0 every check held, 1 one failed, 77 skipped."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import SKIP, vok  # noqa: E402
from network_support import (bed, close_folder, differences, free_port, missing_for,  # noqa: E402
                             mount_of, snapshot)

SMB_USER = "vokh"  # the share's owner, made by smb-up


def read_env(path):
    values = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                key, value = line.strip().split("=", 1)
                values[key] = value
    return values


def refused(result, archive, view):
    """What is wrong with result as a refusal of the archive at archive on the mount of view."""
    point, fstype = mount_of(view)
    wanted = ["The archive " + archive, " lies on %s (" % point, "file system %s)" % fstype,
              "Nothing was changed."]
    problems = []
    if result.rc != 1:
        problems.append("exit status %s, not 1" % result.rc)
    problems += ["the message lacks %r" % w for w in wanted if w not in result.err]
    if not fstype.startswith("fuse."):
        problems.append("the view %s is not on a FUSE mount (%s %s)" % (view, point, fstype))
    return problems


def client_cases(cli, client, env, root):
    """Runs the cases on one client's mounts; returns the failures."""
    share = env["SMB_SERVER_DIR"]
    views = [env["SMB_WS1"], env["SMB_WS2"]]
    work = os.path.join(root, "work-" + client)
    os.makedirs(work)
    cli_env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "NO_COLOR": "1",
               "HOME": os.path.join(root, "home"), "XDG_CONFIG_HOME": os.path.join(root, "home")}
    failures = []

    # A project made on the server, through the share's own directory, with one revision.
    placed = os.path.join(share, "placed-" + client)
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"first\r\n")
    for args in (["create", "Placed", "--archive", placed],
                 ["-p", os.path.join(placed, "Placed.VOK"), "checkin", "a.txt", "-m", "first"]):
        made = vok(cli, ["-w", work] + args, cli_env)
        if made.rc != 0:
            return ["setting up the project on the server: " + made.describe()]
    subprocess.run(["chown", "-R", SMB_USER + ":", placed], check=True)
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"first\r\nsecond\r\n")
    os.chmod(os.path.join(work, "a.txt"), 0o644)

    cases = [
        ("create with the archive on the mount", views[0], os.path.join(views[0], "newarch"),
         ["create", "Fresh", "--archive", os.path.join(views[0], "newarch")]),
    ]
    for view in views:
        project = os.path.join(view, "placed-" + client, "Placed.VOK")
        archive = os.path.join(view, "placed-" + client)
        cases += [
            ("checkin through " + view, view, archive,
             ["-p", project, "checkin", "a.txt", "-m", "second"]),
            ("list through " + view, view, archive, ["-p", project, "list"]),
        ]
    for name, view, archive, args in cases:
        before = (snapshot(share), snapshot(work))
        result = vok(cli, ["-w", work] + args, cli_env, cwd=work)
        after = (snapshot(share), snapshot(work))
        problems = refused(result, archive, view)
        problems += ["on the share: " + d for d in differences(before[0], after[0])]
        problems += ["in the work directory: " + d for d in differences(before[1], after[1])]
        status = "refused as it should be" if not problems else "FAILED"
        print("  %s %s: %s (exit %s)" % (client, name, status, result.rc), flush=True)
        if problems:
            failures.append("%s, %s: %s\n    %s" % (client, name, "; ".join(problems),
                                                   result.describe()))
    print("  %s message: %s" % (client, result.err.strip()[:300]), flush=True)
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    cli = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="vok-refused-shares-")
    os.chmod(root, 0o755)
    failures, lines, ran = [], [], 0
    try:
        for client in ("smbnetfs", "gvfs"):
            bed_env = {"SMB_BED": os.path.join(root, client), "SMB_PORT": str(free_port()),
                       "SMB_CLIENT": client}
            why = missing_for(client)
            rc, output = (77, why) if why else bed("smb-up", [], bed_env)
            try:
                if rc == 77:
                    lines.append("%s: SKIPPED: %s" % (client, output.strip().splitlines()[-1]))
                elif rc != 0:
                    failures.append("%s: the bed did not come up (%d): %s" % (client, rc, output))
                    lines.append("%s: FAILED: the bed did not come up" % client)
                else:
                    ran += 1
                    found = client_cases(cli, client, read_env(
                        os.path.join(bed_env["SMB_BED"], "smb-env")), root)
                    failures += found
                    lines.append("%s: %s" % (client, "refused, nothing changed" if not found
                                             else "FAILED (%d)" % len(found)))
            finally:
                if not why:
                    bed("smb-down", [], bed_env)
            print(lines[-1], flush=True)
    finally:
        close_folder(root, failures)
    for f in failures:
        print("FAILED: " + f)
    if ran == 0 and not failures:
        print("SKIPPED: no share could be mounted here (%s)" % "; ".join(lines))
        sys.exit(SKIP)
    print("refused shares: %s" % "; ".join(lines), flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
