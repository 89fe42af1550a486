#!/usr/bin/env python3
"""The team stress on the network directories a team shares an archive on: eight users on two
workstations (two mounts of one directory), mixed check-ins, check-outs, labels and unlocks for
a minute, then every reported outcome compared with what the server holds
(network_beds/team-stress, stress.py, verify.py). One run on each bed:

  sshfs, default caching    attributes, directories and names cached for seconds
  sshfs, caches off
  GlusterFS, default caches FUSE, md-cache, io-cache, quick-read: stale reads for about a second
  GlusterFS, coherent       client caches off

A bed passes only when team-stress exits 0: no reported success missing from the archive, no
recorded change that nobody was told was done, no .vok-* file left, and `check` clean through
both views. A bed is skipped (with its reason) only where FUSE or its packages are missing; the
test exits 77 only when every bed was skipped. Every bed is brought down afterwards; a failed
bed's run folder (the writers' logs) is kept and named.

Usage: network_stress_test.py VOK_CLI
Environment: VOK_NETWORK_STRESS_SECONDS (default 60), the stress time of each bed.
Exit: 0 every bed that ran passed, 1 one failed, 77 every bed skipped."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from system_support import SKIP, have, system_env  # noqa: E402
from network_support import (BEDS, bed, free_address, free_port, missing_for,  # noqa: E402
                             mounts_under)

GLUSTERD_PORT = 24007

BED_RUNS = [
    # (name, kind, cache mode)
    ("sshfs, default caching", "sshfs", "default"),
    ("sshfs, caches off", "sshfs", "off"),
    ("GlusterFS, default caches", "gluster", "default"),
    ("GlusterFS, coherent", "gluster", "coherent"),
]


def summary_of(output):
    """commands run, check-ins reported, mismatches and leftovers from team-stress's output."""
    def number(pattern):
        m = re.search(pattern, output, re.M)
        return int(m.group(1)) if m else None
    mismatches = 0
    if "PROBLEMS:" in output:
        block = output.split("PROBLEMS:", 1)[1]
        mismatches = sum(int(n) for n in re.findall(r"^\s+(\d+) x ", block, re.M))
    return {"commands": number(r"^commands run: (\d+)"),
            "checkins": number(r"^reported check-ins: (\d+)"),
            "mismatches": mismatches,
            "leftovers": number(r"^\.vok-\* leftovers: (\d+)")}


def stress(cli, views, server, seconds, run_dir):
    """Runs team-stress; returns (exit status, output)."""
    try:
        p = subprocess.run([os.path.join(BEDS, "team-stress"), cli, views[0], views[1], server,
                            str(seconds), run_dir], env=system_env({"VOK_WAIT": "60"}),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=seconds + 420)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        return None, (e.stdout or b"").decode("utf-8", "replace") + \
            "\nteam-stress did not end within %d s" % (seconds + 420)


def forget_gluster_volume(env):
    """Removes what glusterd keeps of the bed's volume outside the bed: the brick's log and the
    volume's run directory (both named after the bed, so no other volume's)."""
    brick = os.path.join(env["GLUSTER_BED"], "gluster", "brick")
    try:
        os.remove("/var/log/glusterfs/bricks/%s.log" % brick.strip("/").replace("/", "-"))
    except OSError:
        pass
    shutil.rmtree("/var/run/gluster/vols/" + env["GLUSTER_VOL"], ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    cli = os.path.abspath(sys.argv[1])
    seconds = int(os.environ.get("VOK_NETWORK_STRESS_SECONDS", "60"))
    root = tempfile.mkdtemp(prefix="vok-network-stress-")
    os.chmod(root, 0o755)
    gluster_env = {"GLUSTER_BED": os.path.join(root, "gluster"),
                   "GLUSTER_VOL": "vokstress%d" % os.getpid()}
    lines, failed, ran, keep = [], [], 0, False
    try:
        for name, kind, cache in BED_RUNS:
            why = missing_for(kind)
            if why is None and not have("unshare"):
                why = "unshare (util-linux) is missing"
            if why is None and kind == "gluster" and "GLUSTER_ADDR" not in gluster_env:
                address = free_address(GLUSTERD_PORT)
                if address is None:
                    why = "no loopback address has port %d free" % GLUSTERD_PORT
                else:
                    gluster_env["GLUSTER_ADDR"] = address
            if why:
                lines.append("bed %-26s SKIPPED: %s" % (name + ":", why))
                print(lines[-1], flush=True)
                continue
            ran += 1
            started = time.monotonic()
            if kind == "sshfs":
                directory = os.path.join(root, "sshfs-" + cache)
                env = {"SSHFS_CACHE": cache, "TWO_MOUNTS_PORT": str(free_port())}
                up = lambda: bed("two-mounts", ["up", directory], env)  # noqa: E731
                down = lambda: bed("two-mounts", ["down", directory], env)  # noqa: E731
                views = [os.path.join(directory, "A"), os.path.join(directory, "B")]
                server = os.path.join(directory, "share")
            else:
                env = dict(gluster_env, GLUSTER_CACHE=cache)
                up = lambda: bed("gluster-up", [], env)  # noqa: E731
                down = lambda: bed("gluster-down", [], env)  # noqa: E731
                directory = gluster_env["GLUSTER_BED"]
                views = [os.path.join(directory, "gmnt1"), os.path.join(directory, "gmnt2")]
                server = os.path.join(directory, "gluster", "brick")
            run_dir = os.path.join(root, "run-%s-%s" % (kind, cache))
            try:
                rc, output = up()
                if rc != 0:
                    failed.append(name)
                    keep = True
                    lines.append("bed %-26s FAILED: the bed did not come up (%d): %s" % (
                        name + ":", rc, output[-1500:]))
                    print(lines[-1], flush=True)
                    continue
                rc, output = stress(cli, views, server, seconds, run_dir)
            finally:
                down()
            s = summary_of(output)
            passed = (rc == 0 and s["mismatches"] == 0 and s["leftovers"] == 0
                      and "is not clean" not in output and "left behind" not in output)
            print("---- team-stress on %s (exit %s) ----\n%s" % (name, rc, output.rstrip()),
                  flush=True)
            lines.append("bed %-26s %s: %s commands run, %s check-ins reported, %d mismatches, "
                         "%s leftovers, team-stress exit %s, %.0f s%s" % (
                             name + ":", "passed" if passed else "FAILED", s["commands"],
                             s["checkins"], s["mismatches"], s["leftovers"], rc,
                             time.monotonic() - started,
                             "" if passed else " (run folder kept: %s)" % run_dir))
            print(lines[-1], flush=True)
            if passed:
                shutil.rmtree(run_dir, ignore_errors=True)
            else:
                failed.append(name)
                keep = True
    finally:
        still = mounts_under(root)
        if still:
            failed.append("mounts left")
            lines.append("FAILED: still mounted after the beds went down: %s" % ", ".join(still))
        if not keep and not still:
            shutil.rmtree(root, ignore_errors=True)
        forget_gluster_volume(gluster_env)
    print("\n".join(["==== summary ===="] + lines))
    if ran == 0:
        print("SKIPPED: no bed could be made here")
        sys.exit(SKIP)
    print("network stress: %d of %d beds ran, %s" % (
        ran, len(BED_RUNS), "all passed" if not failed else "FAILED: " + ", ".join(failed)),
        flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
