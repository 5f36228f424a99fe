# shellcheck shell=bash
# Sourced by the benchmark scripts that log one line per run: the medians
# and ratios they print from those logs. Sourcing it only defines the
# functions.
#
#   median_of                the median of the numbers on standard input
#   median FILE FIELD-NAME   the median of the number after FIELD-NAME on
#                            FILE's lines
#   ratio A B                A / B with two decimals

median_of() {
  sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

median() {
  awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$1" | median_of
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
