# What the idle benchmarks share, sourced by them: the CPU a process uses
# over a quiet stretch, in percent of one processor.
#   idle_percent PID SECONDS

# Time on a CPU of all the process's threads, in nanoseconds (finer than
# the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }

idle_percent() {
  local before after
  before=$(cpu_ns "$1")
  sleep "$2"
  after=$(cpu_ns "$1")
  awk -v t=$((after - before)) -v s="$2" 'BEGIN { printf "%.2f", 100 * t / 1e9 / s }'
}
