#!/usr/bin/env python3
"""Speed of the network packages next to curl and CPython, on loopback.

    bench/reseau_bench.py [--build DIR] [--taille OCTETS] [--lignes N]

One run, one server of each kind (tests/packages/net/net_peers.py, pyftpdlib):
  - http.lire and http.telecharger of one body, next to curl -o /dev/null
    and curl -o FILE;
  - s:recevoir("t") of one body and N s:recevoir() lines, next to the same
    reads in CPython (recv into a list then join; makefile().readline);
  - FTP c:lire of one body, next to curl ftp://.
Every side runs as a whole process and is timed as one: start-up,
connection and login included for Varno+, curl and Python alike.
Peak memory (max RSS) is shown for every process. Targets: the Varno+
times within 1.5x of the reference, memory about one body. Not part of the
test suite; needs the build (kbvarno, kbvarnogen, linOS/).
"""

import argparse
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "tests", "packages", "net", "net_peers.py")
PY = "/usr/bin/python3"


def peer(*args):
    env = dict(os.environ, NET_PEERS_LIFETIME="1200")
    p = subprocess.Popen([PY, PEERS, *args], stdout=subprocess.PIPE, env=env, start_new_session=True)
    port = int(p.stdout.readline())
    return p, port


def timed(cmd, env=None):
    """Runs cmd; returns (its stdout, wall seconds, max RSS in MB)."""
    t = time.time()
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, check=True).stdout
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return out, time.time() - t, max(rss, before) / 1024


def varno(build, tmp, name, source, args):
    proj = os.path.join(tmp, name)
    os.makedirs(proj, exist_ok=True)
    with open(os.path.join(proj, "principal.prg"), "w") as f:
        f.write(source)
    prog = os.path.join(tmp, name + ".bin")
    subprocess.run([os.path.join(build, "kbvarnogen"), proj, "-o", prog], check=True, capture_output=True)
    env = dict(os.environ, KBGUI_PATH=build)
    # The whole process is timed, start-up, connection and login included,
    # as curl's and Python's are.
    t = time.time()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", prog, *args], capture_output=True, text=True,
                         env=env, check=True)
    return time.time() - t, int(out.stderr.strip().splitlines()[-1]) / 1024


def python_reads(port, lines):
    code = (
        "import socket,sys,time\n"
        "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "t=time.time()\n"
        "if sys.argv[2]=='t':\n"
        "  parts=[]\n"
        "  while True:\n"
        "    b=s.recv(65536)\n"
        "    if not b: break\n"
        "    parts.append(b)\n"
        "  d=b''.join(parts)\n"
        "else:\n"
        "  f=s.makefile('rb')\n"
        "  n=0\n"
        "  while f.readline(): n+=1\n"
        "print(time.time()-t)\n")
    t = time.time()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", PY, "-c", code, str(port), "t" if not lines else "l"],
                         capture_output=True, text=True, check=True)
    return time.time() - t, int(out.stderr.strip().splitlines()[-1]) / 1024


def curl(url, dest):
    t = time.time()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "curl", "-s", "-o", dest, url], capture_output=True,
                         text=True, check=True)
    return time.time() - t, int(out.stderr.strip().splitlines()[-1]) / 1024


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
    ap.add_argument("--lignes", type=int, default=1000000)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    print_peers(build, "python_peer " + PY, 'peer_line curl "$(deb_version curl)" "paquet Debian" 1')
    n = a.taille
    tmp = tempfile.mkdtemp(prefix="kbvarno-bench-")
    peers = []
    rows = []
    try:
        http, hport = peer("http")
        bulk, bport = peer("bulk", str(n))
        lines, lport = peer("lines", str(a.lignes))
        ftphome = os.path.join(tmp, "ftp")
        os.makedirs(ftphome)
        with open(os.path.join(ftphome, "gros.bin"), "wb") as f:
            f.write(b"y" * n)
        ftp, fport = peer("pyftpd", ftphome)
        peers = [http, bulk, lines, ftp]
        url = f"http://127.0.0.1:{hport}/gros/{n}"

        t, m = varno(build, tmp, "lire", "t = systeme.horloge()\nc = http.lire(systeme.args[1])\n"
                     "? systeme.horloge() - t\n", [url])
        rows.append(("http.lire", t, m) + curl(url, "/dev/null"))
        dest = os.path.join(tmp, "telecharge.bin")
        t, m = varno(build, tmp, "telecharger", "t = systeme.horloge()\nhttp.telecharger(systeme.args[1], "
                     "systeme.args[2])\n? systeme.horloge() - t\n", [url, dest])
        rows.append(("http.telecharger", t, m) + curl(url, os.path.join(tmp, "curl.bin")))
        t, m = varno(build, tmp, "tout", "s = reseau.connecter(\"127.0.0.1\", systeme.args[1])\n"
                     "t = systeme.horloge()\nd = s:recevoir(\"t\")\n? systeme.horloge() - t\n", [str(bport)])
        rows.append(("recevoir(\"t\")", t, m) + python_reads(bport, False))
        t, m = varno(build, tmp, "lignes", "s = reseau.connecter(\"127.0.0.1\", systeme.args[1])\n"
                     "t = systeme.horloge()\nn = 0\nl = s:recevoir()\ntantque l <> nul\n n = n + 1\n"
                     " l = s:recevoir()\nfintantque\n? systeme.horloge() - t\n", [str(lport)])
        rows.append((f"{a.lignes} recevoir()", t, m) + python_reads(lport, True))
        t, m = varno(build, tmp, "ftp", "c = ftp.connecter{hote=\"127.0.0.1\", port=systeme.args[1], "
                     "utilisateur=\"alice\", motdepasse=\"secret\"}\nt = systeme.horloge()\n"
                     "d = c:lire(\"gros.bin\")\n? systeme.horloge() - t\nc:fermer()\n", [str(fport)])
        rows.append(("ftp lire", t, m) + curl(f"ftp://alice:secret@127.0.0.1:{fport}/gros.bin", "/dev/null"))
    finally:
        for p in peers:
            os.killpg(p.pid, 9)
        shutil.rmtree(tmp, ignore_errors=True)
    # The machine's line (processor, instruction sets, load), as the shell benchmarks print it.
    subprocess.run(["bash", "-c", '. "$0" && machine_line && kernel_line aucun',
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_info.sh")], check=False)
    print(f"{'opération':24} {'varno s':>8} {'Mo':>6} {'réf. s':>8} {'Mo':>6} {'rapport':>8}")
    for name, t, m, rt, rm in rows:
        print(f"{name:24} {t:8.3f} {m:6.0f} {rt:8.3f} {rm:6.0f} {t / rt:8.2f}")


if __name__ == "__main__":
    main()
