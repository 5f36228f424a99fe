#!/usr/bin/env bash
# The Grid's CSV and JSON exchange against Python's csv and json modules,
# side by side on the same files of some 10 MB (100,000 rows of 10 columns).
#
# Our side is bench/gui_grid_bench (its BM_GridToCsv, BM_GridFromCsv,
# BM_GridToJson/0 compact, BM_GridToJson/1 pretty and BM_GridFromJson),
# which also writes the files; Python's side times the same work on the
# text already in memory: csv.reader and csv.writer, json.loads and
# json.dumps (compact, and indent=2). Times are the best of several runs;
# the table shows the ratio ours/Python, target at most 1.0.
#
#   bench/grid_exchange.sh [BUILD_DIR]     (default: build)
#
# GRID_BENCH=path runs that benchmark executable instead of building it.
#
# Exit status: 0 when every ratio is at most 1.0, 2 when one is above, 1
# on an error. Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
BENCH=${GRID_BENCH:-}
if [[ -z $BENCH ]]; then
  ninja -C "$BUILD" -j4 bench/gui_grid_bench >/dev/null
  BENCH=$BUILD/bench/gui_grid_bench
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

KBGRID_BENCH_FILES=$WORK "$BENCH" \
  --benchmark_filter='BM_Grid(To|From)(Csv|Json)' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=false --benchmark_format=json >"$WORK/ours.json"

# shellcheck source=bench/peer_info.sh
. "$(dirname "${BASH_SOURCE[0]}")/peer_info.sh"
machine_line
kernel_line aucun
python_peer "$(command -v python3)"
python3 - "$WORK" <<'PY'
import csv, io, json, sys, time

work = sys.argv[1]
csv_text = open(f"{work}/grid.csv", encoding="utf-8", newline="").read()
json_text = open(f"{work}/grid.json", encoding="utf-8").read()

def best(f, n=3):
    t = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t) * 1000

rows = list(csv.reader(io.StringIO(csv_text, newline="")))
def csv_out():
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator="\n").writerows(rows)
    return out.getvalue()
data = json.loads(json_text)
python = {
    "BM_GridFromCsv": best(lambda: list(csv.reader(io.StringIO(csv_text, newline="")))),
    "BM_GridToCsv": best(csv_out),
    "BM_GridFromJson": best(lambda: json.loads(json_text)),
    "BM_GridToJson/0": best(lambda: json.dumps(data, ensure_ascii=False, separators=(",", ":"))),
    "BM_GridToJson/1": best(lambda: json.dumps(data, indent=2, ensure_ascii=False)),
}
ours = {}
for b in json.load(open(f"{work}/ours.json"))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"]
    ours[name] = min(ours.get(name, float("inf")), b["real_time"])

print(f"{'':18}{'MB':>7}{'ours ms':>10}{'python ms':>11}{'ratio':>8}")
worst = 0
sizes = {"Csv": len(csv_text.encode()) / 1e6, "Json": len(json_text.encode()) / 1e6}
for name, py in python.items():
    mine = ours[name]
    ratio = mine / py
    worst = max(worst, ratio)
    mb = sizes["Csv" if "Csv" in name else "Json"]
    print(f"{name:18}{mb:7.1f}{mine:10.1f}{py:11.1f}{ratio:8.2f}")
sys.exit(2 if worst > 1.0 else 0)
PY
