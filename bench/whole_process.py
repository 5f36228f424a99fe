"""The whole-process measurements the comparison scripts share (compare.sh,
sqlite.sh, zones.sh, ajouts.sh), imported by the Python they run: the time
of one process and the medians of several runs of each side, taken in
turns once the sides agree on their output; and, for programs that build
their data before the operation they time, the set-up apart."""
import os
import resource
import statistics
import subprocess
import sys
import time


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


# In a program's environment, tells it to stop once its data is built
# (printing "preparation"), so that the set-up is timed on its own.
SETUP_ONLY = "PREPARATION_SEULE"


def run(bench, cmd, wall=False, env=None):
    """One process: its CPU time (user + system of the child, to the
    microsecond, where GNU time rounds to 10 ms) or, with wall, the elapsed
    time (with wall="both", the pair (elapsed, CPU)), and its output. A failure stops the bench, under its name. The
    CPU time is the difference around the run: a python3 reached through a
    wrapper (pyenv's shims) has already inherited the children the wrapper
    waited for."""
    start, cpu_start = time.perf_counter(), cpu_of_children()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env)
    elapsed, cpu = time.perf_counter() - start, cpu_of_children() - cpu_start
    if p.returncode != 0:
        sys.exit(f"{bench} : erreur : {' '.join(cmd)} a échoué ({p.returncode}) :\n{p.stderr}")
    return ((elapsed, cpu) if wall == "both" else elapsed if wall else cpu), p.stdout.strip()


def interleaved_medians(bench, sides, runs, wall=False, case=None):
    """The median time of each side (name -> command) over RUNS runs.

    One untimed run per side first warms the caches and checks that all the
    sides print the same; then the sides run in turns (A B C A B C ...), so
    that a slow spell of the machine hits them all alike. With a case name,
    the error names it and the case's output goes to standard error once
    measured. Returns the medians and the outputs, by side (with
    wall="both", the pair of medians of elapsed and of CPU time), and each
    side's times in round order."""
    outputs = {side: run(bench, cmd, wall)[1] for side, cmd in sides.items()}
    if len(set(outputs.values())) != 1:
        shown = ", ".join(f"{side} « {out} »" for side, out in outputs.items())
        where = f"{case} : " if case else ""
        sys.exit(f"{bench} : erreur : {where}les résultats diffèrent : {shown}")
    times = {side: [] for side in sides}
    for _ in range(runs):
        for side, cmd in sides.items():
            times[side].append(run(bench, cmd, wall)[0])
    if case:
        print(f"{bench} : {case} : {next(iter(outputs.values()))}", file=sys.stderr)
    if wall == "both":
        return {side: (statistics.median(e for e, _ in t), statistics.median(c for _, c in t))
                for side, t in times.items()}, outputs, times
    return {side: statistics.median(t) for side, t in times.items()}, outputs, times


def has_setup_apart(path):
    """Whether the program at path stops after its set-up when told (it
    reads SETUP_ONLY)."""
    with open(path, encoding="utf-8") as f:
        return SETUP_ONLY in f.read()


def interleaved_setup_apart(bench, sides, runs, wall=False, case=None):
    """For programs that build their data before the operation measured:
    each round runs every side whole, then every side with SETUP_ONLY set
    (its set-up alone, start-up included), all in turns. Returns, by side,
    the medians of the whole process, of the set-up alone and of the
    rounds' differences (the operation alone), the outputs, and by side
    the pair of lists (whole, set-up alone) in round order."""
    setup_env = dict(os.environ, **{SETUP_ONLY: "1"})
    outputs = {side: run(bench, cmd, wall)[1] for side, cmd in sides.items()}
    if len(set(outputs.values())) != 1:
        shown = ", ".join(f"{side} « {out} »" for side, out in outputs.items())
        sys.exit(f"{bench} : erreur : {case or ''} : les résultats diffèrent : {shown}")
    setups = {side: run(bench, cmd, wall, setup_env)[1] for side, cmd in sides.items()}
    if set(setups.values()) != {"preparation"}:
        shown = ", ".join(f"{side} « {out} »" for side, out in setups.items())
        sys.exit(f"{bench} : erreur : {case or ''} : préparation seule : {shown}")
    whole = {side: [] for side in sides}
    setup = {side: [] for side in sides}
    for _ in range(runs):
        for side, cmd in sides.items():
            whole[side].append(run(bench, cmd, wall)[0])
        for side, cmd in sides.items():
            setup[side].append(run(bench, cmd, wall, setup_env)[0])
    if case:
        print(f"{bench} : {case} : {next(iter(outputs.values()))}", file=sys.stderr)
    return {side: (statistics.median(whole[side]), statistics.median(setup[side]),
                   statistics.median(w - s for w, s in zip(whole[side], setup[side])))
            for side in sides}, outputs, {side: (whole[side], setup[side]) for side in sides}


def ratio_range(a, b):
    """The lowest and highest of the rounds' ratios a[i] / b[i]: how far
    a ratio of medians moves from round to round."""
    ratios = [x / y for x, y in zip(a, b)]
    return min(ratios), max(ratios)
