"""Shared pieces of the system tests that run the built vok-cli as a whole program: skipping,
running with a deadline, reading a project file, and the final verdict line.

A system test exits 0 when every check held, 1 when one failed, and SKIP (77) when the machine
cannot run it (no root, no loop device, no FUSE); ctest is told that 77 means skipped."""
import os
import subprocess
import sys
import time

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP)


def require_root(what):
    if os.geteuid() != 0:
        skip(what + " needs root")


def have(program):
    """Whether program is on PATH or in the system directories root has."""
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin:/usr/bin:/bin"
    return any(os.access(os.path.join(d, program), os.X_OK) for d in path.split(":") if d)


def system_env(extra=None):
    """The environment for the system tools: PATH with the sbin directories."""
    env = dict(os.environ)
    env["PATH"] = env.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
    env["LC_ALL"] = "C.UTF-8"
    if extra:
        env.update(extra)
    return env


def run(args, timeout=120, check=True, **kwargs):
    """Runs a tool to its end (raises on a non-zero exit when check)."""
    kwargs.setdefault("env", system_env())
    kwargs.setdefault("capture_output", True)
    result = subprocess.run(args, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s ended with %d: %s%s" % (
            " ".join(args), result.returncode,
            (result.stdout or b"").decode(errors="replace"),
            (result.stderr or b"").decode(errors="replace")))
    return result


class Result:
    """How one vok-cli run ended. rc is None when it did not end within its deadline."""

    def __init__(self, args, rc, out, err, seconds):
        self.args, self.rc, self.out, self.err, self.seconds = args, rc, out, err, seconds

    def describe(self):
        return "vok-cli %s -> %s in %.1fs\n  stdout: %s\n  stderr: %s" % (
            " ".join(self.args), "no end (deadline)" if self.rc is None else self.rc,
            self.seconds, self.out.strip()[:2000], self.err.strip()[:2000])


def vok(cli, args, env, cwd=None, deadline=60, preexec_fn=None):
    """Runs vok-cli with args; a run past its deadline is killed and reported with rc None."""
    start = time.monotonic()
    p = subprocess.Popen([cli] + args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    try:
        out, err = p.communicate(timeout=deadline)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        rc = None
    return Result(args, rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                  time.monotonic() - start)


class Project:
    """A project file as the program writes it: Windows-1252, CRLF, [section] and key=value
    lines. malformed lists the lines that are neither; sections keeps the order of the file."""

    def __init__(self, data):
        self.sections = {}
        self.malformed = []
        text = data.decode("cp1252", errors="replace")
        current = None
        for line in text.split("\r\n"):
            if line.startswith("[") and line.endswith("]"):
                current = self.sections.setdefault(line[1:-1], {})
            elif line == "":
                continue
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                current[key] = value
            else:
                self.malformed.append(line)
        if not text.endswith("\r\n"):
            self.malformed.append("(no line break at the end: the file is cut short)")

    @staticmethod
    def read(path):
        """The project at path; None when the file is missing or cannot be read."""
        try:
            with open(path, "rb") as f:
                return Project(f.read())
        except OSError:
            return None

    def value(self, section, key):
        return self.sections.get(section, {}).get(key)


def leftovers(directory):
    """The names of the program's temporary files, journals and lock files in directory (not
    the activity journal, which stays)."""
    try:
        return sorted(n for n in os.listdir(directory)
                      if n.startswith(".vok-") and not n.startswith(".vok-activity."))
    except OSError:
        return []


def verdict(failures, summary):
    """Prints the failures and the summary line, and ends the test: 0 without failures."""
    for f in failures[:50]:
        print("FAILED: " + f)
    if len(failures) > 50:
        print("... and %d more failures" % (len(failures) - 50))
    print(summary + ("" if not failures else " -- %d FAILURES" % len(failures)), flush=True)
    sys.exit(1 if failures else 0)
