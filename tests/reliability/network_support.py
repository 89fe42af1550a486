"""What the network-directory system tests share: the test beds in network_beds/ (two sshfs
mounts, a GlusterFS volume, a Samba share through smbnetfs or gvfs), free loopback ports and
addresses for them, the mounts a test leaves, and a snapshot of a directory tree for "nothing
was changed"."""
import hashlib
import os
import shutil
import socket
import subprocess

from system_support import have, system_env

BEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "network_beds")

# The programs each bed needs, and the package that brings each (scripts/install-deps --tests).
NEEDS = {
    "sshfs": [("sshfs", "sshfs"), ("sshd", "openssh-server"), ("ssh-keygen", "openssh-client"),
              ("fusermount", "fuse3")],
    "gluster": [("glusterd", "glusterfs-server"), ("gluster", "glusterfs-server"),
                ("glusterfs", "glusterfs-client")],
    "smbnetfs": [("smbd", "samba"), ("smbpasswd", "samba"), ("pdbedit", "samba"),
                 ("smbclient", "smbclient"), ("smbnetfs", "smbnetfs")],
    "gvfs": [("smbd", "samba"), ("smbpasswd", "samba"), ("pdbedit", "samba"),
             ("smbclient", "smbclient"), ("gio", "libglib2.0-bin"),
             ("dbus-daemon", "dbus"), ("/usr/libexec/gvfsd", "gvfs-fuse, gvfs-backends")],
}


def missing_for(bed):
    """Why bed cannot be made on this machine (no FUSE, a package missing), or None."""
    if os.geteuid() != 0:
        return "needs root (FUSE mounts, daemons)"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse on this machine"
    absent = sorted({package for program, package in NEEDS[bed]
                     if not (os.access(program, os.X_OK) if program.startswith("/")
                             else have(program))})
    if absent:
        return "packages missing: %s (scripts/install-deps --tests installs them)" % ", ".join(absent)
    return None


def bed(script, args=(), env=None, timeout=180):
    """Runs a bed script; returns (exit status, its output). A bed that hangs counts as 1."""
    try:
        p = subprocess.run([os.path.join(BEDS, script)] + list(args), env=system_env(env),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace").strip()
    except subprocess.TimeoutExpired as e:
        return 1, "%s did not end within %d s: %s" % (
            script, timeout, (e.stdout or b"").decode("utf-8", "replace").strip())


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_address(port):
    """A loopback address (127.0.0.x) on which port is free: glusterd listens on its fixed port
    24007, so a bed of our own takes an address no other glusterd uses."""
    for last in range(60, 250):
        address = "127.0.0.%d" % last
        with socket.socket() as s:
            try:
                s.bind((address, port))
                return address
            except OSError:
                continue
    return None


def mounts_under(root):
    """The mount points at or below root (the test's own directory), from /proc/mounts."""
    root = os.path.realpath(root)
    found = []
    with open("/proc/mounts") as f:
        for line in f:
            point = line.split()[1].replace("\\040", " ")
            if point == root or point.startswith(root + "/"):
                found.append(point)
    return found


def mount_of(path):
    """(mount point, file-system type) of the mount that holds path."""
    path = os.path.realpath(path)
    best = ("/", "")
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            point = fields[1].replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and \
                    len(point) >= len(best[0]):
                best = (point, fields[2])
    return best


def snapshot(root):
    """Every entry below root with its kind, mode, owner, size, modification time and bytes'
    digest: two snapshots are equal when nothing in the tree was changed."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
            entries[os.path.relpath(path, root)] = (
                "d" if os.path.isdir(path) else "f", oct(st.st_mode), st.st_uid, st.st_size,
                st.st_mtime_ns, digest)
    return entries


def differences(before, after):
    """What changed between two snapshots, one line each."""
    lines = []
    for name in sorted(set(before) | set(after)):
        if name not in after:
            lines.append("%s was removed" % name)
        elif name not in before:
            lines.append("%s appeared" % name)
        elif before[name] != after[name]:
            lines.append("%s changed: %s -> %s" % (name, before[name], after[name]))
    return lines


def close_folder(root, failures):
    """Ends a test's folder: a mount still under it is a failure; the folder is kept for a
    look when anything failed, else removed."""
    still = mounts_under(root)
    if still:
        failures.append("still mounted: " + ", ".join(still))
    if failures:
        print("the test's folder is kept: " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)
