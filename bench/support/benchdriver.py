"""What the benchmark driver scripts share: finding the programs in a build tree, the
simulated server, the environment the windows run in, and the verdict lines.

A driver imports it after putting this folder on its path:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
    import benchdriver
"""

import os
import re
import shutil
import subprocess
import sys

PASSWORD = "benchpw"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = os.path.join("sim", "korvane-sim")


def add_build_arguments(parser):
    """The build tree (positional) and --quick, which every driver takes."""
    parser.add_argument("build", nargs="?", help="build tree (default: build-bench, "
                        "build/release or build in the source tree)")
    parser.add_argument("--quick", action="store_true",
                        help="one run at the smallest size, to see that it still runs "
                        "(scripts/test); the figures mean little")


def find_build(name, explicit, programs):
    """The absolute paths of `programs` (relative to a build tree) in the first build tree
    that has them all: the one given, else build-bench, build/release or build."""
    candidates = [explicit] if explicit else [
        os.path.join(ROOT, "build-bench"),
        os.path.join(ROOT, "build", "release"),
        os.path.join(ROOT, "build"),
    ]
    for build in candidates:
        paths = [os.path.join(os.path.abspath(build), program) for program in programs]
        if all(os.access(path, os.X_OK) for path in paths):
            return paths
    targets = " ".join(os.path.basename(program) for program in programs)
    sys.exit("%s: no %s under %s\n  build them: cmake --build <dir> --target %s" %
             (name, ", ".join(os.path.basename(p) for p in programs), ", ".join(candidates),
              targets))


def copy_shipped(program_folder, working_folder):
    """The shipped data files where the program looks for them: menu.xml beside it, maps.dat
    and servermessages.dat in the working folder."""
    shutil.copy(os.path.join(ROOT, "data", "menu.xml"), program_folder)
    for name in ("maps.dat", "servermessages.dat"):
        shutil.copy(os.path.join(ROOT, "data", name), working_folder)


def window_env():
    """The environment for programs that open windows: offscreen, so no display is needed."""
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    if os.path.isdir("/usr/share/fonts"):
        env.setdefault("QT_QPA_FONTDIR", "/usr/share/fonts")
    env.setdefault("XDG_RUNTIME_DIR", "/tmp/runtime-" + str(os.getuid()))
    return env


class Sim:
    """A korvane-sim on a free loopback port for as long as the `with` block lasts."""

    def __init__(self, name, sim, extra, niceness=0):
        self.process = subprocess.Popen([sim, "--port", "0", "--password", PASSWORD] + extra,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True,
                                        preexec_fn=(lambda: os.nice(niceness)) if niceness
                                        else None)
        line = self.process.stdout.readline()
        match = re.search(r"listening on [\d.]+:(\d+)", line)
        if not match:
            self.close()
            sys.exit("%s: korvane-sim did not start: %s" % (name, line.strip()))
        self.port = int(match.group(1))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        stop(self.process)


def stop(process):
    """Ends a process that we started, kindly first."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run(name, argv, env, timeout, stderr=False):
    """Runs one measuring process to its end; its stdout, or the driver stops with its error.
    stderr=True lets the process's stderr through as it comes."""
    try:
        done = subprocess.run(argv, stdout=subprocess.PIPE,
                              stderr=None if stderr else subprocess.PIPE, text=True, env=env,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        sys.exit("%s: %s did not end within %d s" % (name, os.path.basename(argv[0]), timeout))
    if done.returncode != 0:
        sys.exit("%s: %s failed (%d): %s%s" % (name, os.path.basename(argv[0]), done.returncode,
                                               done.stdout, done.stderr or ""))
    return done.stdout


def verdict(name, ok, detail):
    """One closing line: what the target is, "meets" or "misses", and the figure."""
    print("  %-44s %-6s %s" % (name, "meets" if ok else "misses", detail))
