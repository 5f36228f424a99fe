#!/usr/bin/env python3
"""FTP download speed next to curl, on loopback.

    bench/ftp_bench.py [--build DIR] [--taille OCTETS] [--tours N] [--cible R]

One pyftpdlib server (tests/packages/net/net_peers.py) serves one file of
--taille bytes to alice / secret. Two whole processes are timed, each
doing its own connection, login and download:
  - Varno+: ftp.connecter, c:lire(distant) into a script value, c:fermer;
  - curl -o /dev/null ftp://alice:secret@.../ (it prints size_download).
The two sides run interleaved (A B A B ...), --tours times each; the table
shows the medians of wall time and of peak memory (GNU time, per process)
and the ratio of the medians. Both sides must have received the whole
file: curl says so at every run, the Varno+ program once before the timed
runs (the same program plus a count of what it received, which scans the
100 MB and is left out of the timed runs). Exit status 2 when the ratio
misses the target (1.5 by default).
Not part of the test suite; needs the build (kbvarno, kbvarnogen).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "tests", "packages", "net", "net_peers.py")
PY = "/usr/bin/python3"

SCRIPT = ('c = ftp.connecter{hote="127.0.0.1", port=systeme.args[1], '
          'utilisateur="alice", motdepasse="secret"}\n'
          'd = c:lire("gros.bin")\n'
          'c:fermer()\n')
CHECK = SCRIPT + '? longueur(d)\n'


def build_program(build, tmp, name, source):
    proj = os.path.join(tmp, name)
    os.makedirs(proj)
    with open(os.path.join(proj, "principal.prg"), "w") as f:
        f.write(source)
    prog = os.path.join(tmp, name + ".bin")
    subprocess.run([os.path.join(build, "kbvarnogen"), proj, "-o", prog], check=True, capture_output=True)
    return prog


def timed(cmd, env=None):
    """Runs cmd under GNU time: (stdout, wall seconds, peak RSS in MB)."""
    t = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], capture_output=True, text=True, env=env, check=True)
    wall = time.perf_counter() - t
    return p.stdout, wall, int(p.stderr.strip().splitlines()[-1]) / 1024


# Our build's line and the peers' (bench/peer_info.sh, shared by every
# benchmark), printed before the figures.
def print_peers(build, *calls):
    sys.stdout.flush()
    subprocess.run(["bash", "-c", '. "$0/bench/peer_info.sh"; ours_line "$1"; ' + "; ".join(calls), ROOT, build],
                   check=False)
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--taille", type=int, default=100 * 1024 * 1024)
    ap.add_argument("--tours", type=int, default=9)
    ap.add_argument("--cible", type=float, default=1.5)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    print_peers(build, 'peer_line curl "$(deb_version curl)" "paquet Debian" 1')
    tmp = tempfile.mkdtemp(prefix="kbvarno-ftpbench-")
    server = None
    try:
        home = os.path.join(tmp, "ftp")
        os.makedirs(home)
        with open(os.path.join(home, "gros.bin"), "wb") as f:
            f.write(b"y" * a.taille)
        env = dict(os.environ, NET_PEERS_LIFETIME="1200")
        server = subprocess.Popen([PY, PEERS, "pyftpd", home], stdout=subprocess.PIPE, env=env,
                                  start_new_session=True)
        port = str(int(server.stdout.readline()))

        prog = build_program(build, tmp, "lire", SCRIPT)
        check = build_program(build, tmp, "compter", CHECK)
        venv = dict(os.environ, KBGUI_PATH=build)
        url = f"ftp://alice:secret@127.0.0.1:{port}/gros.bin"
        curl = ["curl", "-s", "-S", "-o", "/dev/null", "-w", "%{size_download}\n", url]

        out = subprocess.run([check, port], capture_output=True, text=True, env=venv, check=True).stdout
        if out.split() != [str(a.taille)]:
            sys.exit(f"Varno+ a reçu {out.strip()} octets au lieu de {a.taille}")
        ours, theirs = [], []
        for _ in range(a.tours):
            _, t, m = timed([prog, port], venv)
            ours.append((t, m))
            out, t, m = timed(curl)
            if int(out.split()[-1]) != a.taille:
                sys.exit(f"curl a reçu {out.strip()} octets au lieu de {a.taille}")
            theirs.append((t, m))
    finally:
        if server:
            os.killpg(server.pid, 9)
        shutil.rmtree(tmp, ignore_errors=True)

    vt = statistics.median(t for t, _ in ours)
    vm = statistics.median(m for _, m in ours)
    ct = statistics.median(t for t, _ in theirs)
    cm = statistics.median(m for _, m in theirs)
    ratio = vt / ct
    # The machine's line (processor, instruction sets, load), as the shell benchmarks print it.
    subprocess.run(["bash", "-c", '. "$0" && machine_line && kernel_line aucun',
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_info.sh")], check=False)
    print(f"{'opération':16} {'varno s':>8} {'Mo':>6} {'curl s':>8} {'Mo':>6} {'rapport':>8} {'cible':>6}")
    print(f"{'ftp lire':16} {vt:8.3f} {vm:6.0f} {ct:8.3f} {cm:6.0f} {ratio:8.2f} {a.cible:6.2f}")
    print("varno s :", " ".join(f"{t:.3f}" for t, _ in ours))
    print("curl s  :", " ".join(f"{t:.3f}" for t, _ in theirs))
    if ratio > a.cible:
        print(f"cible manquée : {ratio:.2f} > {a.cible:.2f}")
        sys.exit(2)


if __name__ == "__main__":
    main()
