#!/usr/bin/env python3
"""Runs the everyday programs packed by bench/quotidien.sh and prints the
table of median times and peak memory against CPython (and Lua when the
program has a Lua twin), with each row's target. Where CPython's twin is
written in a slow form (<name>.py), the form its users write
(<name>.idiome.py) runs beside it and shows in its own column. Called by
quotidien.sh, from the folder that holds the data files.

The languages run in turns (A B C A B C ...), and each process's time and
peak memory are its own, read by GNU time."""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

# Targets per program: the largest Varno+/CPython time ratio and memory
# ratio allowed (None: no target), or for the seeks a minimum rate. The
# programs of IDIOMATIC_TARGET take their time target against the idiomatic
# twin.
TARGETS = {
    "vide": (None, None),
    "concat": (2.0, None),
    "fiches": (1.2, 1.3),
    "trierproc": (2.0, None),
    "mots": (1.0, 1.0),
    "arbres": (1.2, 1.5),
    "globale": (0.6, None),
    "lirejson": (1.0, 1.5),
    "lirecsv": (1.0, 1.5),
    "chercher": (None, None),
}
IDIOMATIC_TARGET = {"globale"}
# Programs whose targets (time ratio, memory ratio) are against their Lua
# twin instead (lua-cjson for JSON writing).
LUA_TARGETS = {"ecrirejson": (1.0, 1.5)}
SEEKS = 10000
SEEK_RATE_TARGET = 2500



def ratio(a, b):
    """a / b; GNU time gives hundredths of a second, so a short run can read 0."""
    return a / b if b else math.inf

# SETUP_ONLY, in a program's environment, tells it to stop once its data
# is built (printing "preparation"): a program that reads it has its
# set-up timed apart, and its time target is on the operation alone.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from whole_process import SETUP_ONLY, has_setup_apart  # noqa: E402


def run_measured(cmd, wall, env=None):
    """Runs cmd under GNU time: its own CPU time (or the wall time) and peak
    memory. (The rusage of a forked child would carry the parent's size
    across exec.)"""
    fd, report = tempfile.mkstemp(prefix="quotidien-time-")
    os.close(fd)
    try:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%U %S %M", *cmd], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, env=env)
        elapsed = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit(f"quotidien : erreur : {' '.join(cmd)} a échoué ({p.returncode}) :\n{p.stderr}")
        with open(report) as f:
            user, system, peak = f.read().split()[-3:]
    finally:
        os.unlink(report)
    return (elapsed if wall else float(user) + float(system)), int(peak) / 1024.0, p.stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--clock", default="cpu")
    ap.add_argument("--work", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--python", required=True)
    ap.add_argument("--lua", required=True)
    ap.add_argument("programs", nargs="+")
    a = ap.parse_args()
    wall = a.clock == "mur"

    def languages(p):
        langs = {"Varno+": [os.path.join(a.work, p)], "CPython": [a.python, os.path.join(a.src, p + ".py")]}
        idiom = os.path.join(a.src, p + ".idiome.py")
        if os.path.exists(idiom):
            langs["CPython idiomatique"] = [a.python, idiom]
        lua = os.path.join(a.src, p + ".lua")
        if os.path.exists(lua):
            langs["Lua"] = [a.lua, lua]
        return langs

    results, setups = {}, {}
    for p in a.programs:
        langs = languages(p)
        outputs = {lang: run_measured(cmd, wall)[2] for lang, cmd in langs.items()}
        if len(set(outputs.values())) != 1:
            shown = ", ".join(f"{lang} « {out} »" for lang, out in outputs.items())
            sys.exit(f"quotidien : erreur : {p} : les résultats diffèrent : {shown}")
        apart = has_setup_apart(os.path.join(a.src, p + ".prg"))
        setup_env = dict(os.environ, **{SETUP_ONLY: "1"})
        if apart:
            shown = {lang: run_measured(cmd, wall, setup_env)[2] for lang, cmd in langs.items()}
            if set(shown.values()) != {"preparation"}:
                sys.exit(f"quotidien : erreur : {p} : préparation seule : {shown}")
        samples = {lang: [] for lang in langs}
        setup_samples = {lang: [] for lang in langs}
        for _ in range(a.runs):
            for lang, cmd in langs.items():
                samples[lang].append(run_measured(cmd, wall)[:2])
            if apart:
                for lang, cmd in langs.items():
                    setup_samples[lang].append(run_measured(cmd, wall, setup_env)[0])
        results[p] = {lang: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v))
                      for lang, v in samples.items()}
        if apart:
            # whole, set-up alone, and the operation alone (the median of the
            # rounds' differences), by language
            setups[p] = {lang: (results[p][lang][0], statistics.median(setup_samples[lang]),
                                statistics.median(w[0] - t for w, t in zip(samples[lang], setup_samples[lang])))
                         for lang in langs}
        print(f"quotidien : {p} : {outputs['Varno+']}", file=sys.stderr)

    clock = "temps écoulé" if wall else "temps processeur (utilisateur + système)"
    print(f"médianes de {a.runs} exécutions, {clock} en secondes, mémoire de pointe en Mo, démarrage compris")
    header = (f"{'programme':<10} {'Varno+':>7} {'CPython':>7} {'Py id.':>7} {'Lua':>7} {'V/Py':>6} {'V/Pyid':>6} "
              f"{'V/Lua':>6} {'Mo V':>7} {'Mo Py':>7} {'mém V/Py':>8}  cible")
    print(header)
    print("-" * len(header))
    missed = []
    for p in a.programs:
        m = results[p]
        tv, mv = m["Varno+"]
        tp, mp = m["CPython"]
        tl = m["Lua"][0] if "Lua" in m else None
        ti = m["CPython idiomatique"][0] if "CPython idiomatique" in m else None
        rt, rm = ratio(tv, tp), ratio(mv, mp)
        idiom_t = f"{ti:7.3f}" if ti else f"{'-':>7}"
        idiom_r = f"{ratio(tv, ti):6.2f}" if ti else f"{'-':>6}"
        if ti and p in IDIOMATIC_TARGET:
            rt = ratio(tv, ti)
        lua_t = f"{tl:7.3f}" if tl else f"{'-':>7}"
        lua_r = f"{ratio(tv, tl):6.2f}" if tl else f"{'-':>6}"
        if p == "chercher":
            rate = ratio(SEEKS, tv)
            met = rate >= SEEK_RATE_TARGET
            target = f"{rate:,.0f} recherches/s (≥ {SEEK_RATE_TARGET:,})".replace(",", " ")
            verdict = " : atteinte" if met else " : MANQUÉE"
        else:
            tt, tm = TARGETS.get(p, (None, None))
            against = " (Py id.)" if ti and p in IDIOMATIC_TARGET else ""
            if p in LUA_TARGETS and "Lua" in m:
                tt, tm = LUA_TARGETS[p]
                rt, rm = ratio(tv, tl), ratio(mv, m["Lua"][1])
                against = " (Lua)"
            if p in setups:
                # the time target on the operation alone
                op = {lang: v[2] for lang, v in setups[p].items()}
                peer = "Lua" if p in LUA_TARGETS and "Lua" in op else "CPython"
                rt = ratio(op["Varno+"], op[peer])
            met = (tt is None or rt <= tt) and (tm is None or rm <= tm)
            time_against = against
            if p in setups:
                time_against = against[:-1] + ", opération seule)" if against else " (opération seule)"
            parts = ([f"temps ≤ {tt}x{time_against}"] if tt else []) + ([f"mém ≤ {tm}x{against}"] if tm else [])
            target = ", ".join(parts) or "référence : le démarrage seul"
            verdict = "" if not parts else " : atteinte" if met else " : MANQUÉE"
        if not met:
            missed.append(p)
        print(f"{p:<10} {tv:7.3f} {tp:7.3f} {idiom_t} {lua_t} {ratio(tv, tp):6.2f} {idiom_r} {lua_r} {mv:7.1f} {mp:7.1f} "
              f"{rm:8.2f}  {target}{verdict}")
    print("-" * len(header))
    for p, m in setups.items():
        parts = [f"{lang} {w:.3f} / {t:.3f} / {o:.3f}" for lang, (w, t, o) in m.items()]
        peers = [lang for lang in ("Lua", "CPython") if lang in m]
        ratios = ", ".join(f"V/{lang} {ratio(m['Varno+'][2], m[lang][2]):.2f}" for lang in peers)
        print(f"{p} : processus entier / préparation seule (démarrage compris) / opération seule (médiane des "
              f"différences par tour), en secondes : "
              f"{' ; '.join(parts)} ; opération seule : {ratios}")
    if missed:
        print(f"cibles manquées : {', '.join(missed)}")
        sys.exit(2)
    print("cibles atteintes")


if __name__ == "__main__":
    main()
