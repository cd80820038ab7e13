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
    """A korvane-sim on a free loopback port for as long as the `with` block lasts. With
    control=True it reads control lines (its --control) that control() gives it."""

    def __init__(self, name, sim, extra, niceness=0, control=False):
        self.name = name
        self.process = subprocess.Popen([sim, "--port", "0", "--password", PASSWORD] + extra +
                                        (["--control"] if control else []),
                                        stdin=subprocess.PIPE if control else None,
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

    def control(self, lines):
        """Sends control lines and returns once the simulator has carried them all out: the
        first server's restart that follows them says so with its listening line."""
        while not self.process.stdout.readline().startswith("password:"):
            pass
        self.process.stdin.write("".join(line + "\n" for line in lines))
        self.process.stdin.write("server 0 restart 0\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if "listening on" not in line:
            self.close()
            sys.exit("%s: korvane-sim did not take the control lines: %s" % (self.name,
                                                                           line.strip()))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        stop(self.process)


def stop(process):
    """Ends a process that we started, kindly first."""
    if process.stdin:
        process.stdin.close()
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


def known_players(args, name):
    """--known-players as a driver takes it: 1,000,000 by default, 10,000 with --quick."""
    if args.known_players is None:
        args.known_players = 10000 if args.quick else 1000000
    if args.known_players < 0:
        sys.exit("%s: --known-players must be at least 0" % name)


def add_known_players_argument(parser):
    parser.add_argument("--known-players", type=int,
                        help="players the store knows before the run, their names, addresses "
                        "and sessions spread over a year (default 1000000, --quick 10000; 0: an "
                        "empty store and the simulator's own players)")


def roster(name, bench, port, servers, players, known, env):
    """korvane-sim's control lines that give each server its players drawn from the known
    ones, as the benchmark program makes them."""
    if known == 0:
        return []
    return run(name, [bench, "--mode", "roster", "--port", str(port), "--servers", str(servers),
                      "--players", str(players), "--known-players", str(known)],
               env, 600).splitlines()


def print_store(label, fill_s, index_s, known):
    """The line that says what filling the store took (never in the figures)."""
    if known:
        print("  %s: %d known players filled in %.1f s, search indexes built in %.1f s "
              "(not measured)" % (label, known, fill_s, index_s))


SEARCH_TARGET_MS = 20.0
SEARCH_FIGURES = re.compile(r"fill_s=([\d.]+) index_s=([\d.]+) searches=(\d+) "
                            r"search_p50_ms=([\d.]+) search_p95_ms=([\d.]+)")


def store_figures(name, out):
    """The fill and search figures of a measuring process's line."""
    match = SEARCH_FIGURES.search(out)
    if not match:
        sys.exit("%s: no store figures in: %s" % (name, out.strip()))
    return {"fill_s": float(match.group(1)), "index_s": float(match.group(2)),
            "searches": int(match.group(3)), "search_p50": float(match.group(4)),
            "search_p95": float(match.group(5))}


def print_searches(label, figures):
    """The line of the name search asked once a second during the run."""
    print("  %s: name search every second, %d answered: median %.2f ms, 95th percentile "
          "%.2f ms" % (label, figures["searches"], figures["search_p50"], figures["search_p95"]))


def search_verdicts(label, figures):
    """The closing lines of the name search: its median and 95th percentile under 20 ms."""
    for what, key in (("median", "search_p50"), ("95th pct", "search_p95")):
        verdict("%s: name search %s < %.0f ms" % (label, what, SEARCH_TARGET_MS),
                figures["searches"] > 0 and figures[key] < SEARCH_TARGET_MS,
                "%.2f ms" % figures[key])


def verdict(name, ok, detail):
    """One closing line: what the target is, "meets" or "misses", and the figure."""
    print("  %-44s %-6s %s" % (name, "meets" if ok else "misses", detail))
