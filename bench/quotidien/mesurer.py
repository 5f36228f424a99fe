#!/usr/bin/env python3
"""Runs the everyday programs packed by bench/quotidien.sh and prints the
table of median times and peak memory against CPython (and Lua when the
program has a Lua twin), with each row's target. Called by quotidien.sh,
from the folder that holds the data files."""
import argparse
import os
import statistics
import sys
import time

# Targets per program: the largest Varno+/CPython time ratio and memory
# ratio allowed (None: no target), or for the seeks a minimum rate.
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
SEEKS = 10000
SEEK_RATE_TARGET = 2500


def run_measured(cmd, wall):
    """Runs cmd under os.wait4 to get its own CPU time and peak memory."""
    start = time.perf_counter()
    r, w = os.pipe()
    e_r, e_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.dup2(w, 1)
        os.dup2(e_w, 2)
        devnull = os.open(os.devnull, os.O_RDONLY)
        os.dup2(devnull, 0)
        os.close(r)
        os.close(e_r)
        try:
            os.execv(cmd[0], cmd)
        finally:
            os._exit(127)
    os.close(w)
    os.close(e_w)
    with os.fdopen(r) as fo, os.fdopen(e_r) as fe:
        out = fo.read()
        err = fe.read()
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start if wall else usage.ru_utime + usage.ru_stime
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"quotidien : erreur : {' '.join(cmd)} a échoué ({code}) :\n{err}")
    return elapsed, usage.ru_maxrss / 1024.0, out.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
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
        lua = os.path.join(a.src, p + ".lua")
        if os.path.exists(lua):
            langs["Lua"] = [a.lua, lua]
        return langs

    results = {}
    for p in a.programs:
        langs = languages(p)
        outputs = {lang: run_measured(cmd, wall)[2] for lang, cmd in langs.items()}
        if len(set(outputs.values())) != 1:
            shown = ", ".join(f"{lang} « {out} »" for lang, out in outputs.items())
            sys.exit(f"quotidien : erreur : {p} : les résultats diffèrent : {shown}")
        samples = {lang: [] for lang in langs}
        for _ in range(a.runs):
            for lang, cmd in langs.items():
                samples[lang].append(run_measured(cmd, wall)[:2])
        results[p] = {lang: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v))
                      for lang, v in samples.items()}
        print(f"quotidien : {p} : {outputs['Varno+']}", file=sys.stderr)

    clock = "temps écoulé" if wall else "temps processeur (utilisateur + système)"
    print(f"médianes de {a.runs} exécutions, {clock} en secondes, mémoire de pointe en Mo, démarrage compris")
    header = (f"{'programme':<10} {'Varno+':>7} {'CPython':>7} {'Lua':>7} {'V/Py':>6} {'V/Lua':>6} "
              f"{'Mo V':>7} {'Mo Py':>7} {'mém V/Py':>8}  cible")
    print(header)
    print("-" * len(header))
    missed = []
    for p in a.programs:
        m = results[p]
        tv, mv = m["Varno+"]
        tp, mp = m["CPython"]
        tl = m["Lua"][0] if "Lua" in m else None
        rt, rm = tv / tp, mv / mp
        lua_t = f"{tl:7.3f}" if tl else f"{'-':>7}"
        lua_r = f"{tv / tl:6.2f}" if tl else f"{'-':>6}"
        if p == "chercher":
            rate = SEEKS / tv
            met = rate >= SEEK_RATE_TARGET
            target = f"{rate:,.0f} recherches/s (≥ {SEEK_RATE_TARGET:,})".replace(",", " ")
            verdict = " : atteinte" if met else " : MANQUÉE"
        else:
            tt, tm = TARGETS.get(p, (None, None))
            met = (tt is None or rt <= tt) and (tm is None or rm <= tm)
            parts = ([f"temps ≤ {tt}x"] if tt else []) + ([f"mém ≤ {tm}x"] if tm else [])
            target = ", ".join(parts) or "référence : le démarrage seul"
            verdict = "" if not parts else " : atteinte" if met else " : MANQUÉE"
        if not met:
            missed.append(p)
        print(f"{p:<10} {tv:7.3f} {tp:7.3f} {lua_t} {rt:6.2f} {lua_r} {mv:7.1f} {mp:7.1f} {rm:8.2f}  "
              f"{target}{verdict}")
    print("-" * len(header))
    if missed:
        print(f"cibles manquées : {', '.join(missed)}")
        sys.exit(2)
    print("cibles atteintes")


if __name__ == "__main__":
    main()
