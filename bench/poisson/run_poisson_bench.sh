#!/usr/bin/env bash
# Runs every Poisson benchmark case, one process each, for our reconstruction and, when they were built
# (TAV_BUILD_PEER_BENCH=ON), CGAL's and Open3D's. Prints the machine load before each run.
#   bench/poisson/run_poisson_bench.sh <build dir> [threads ...] (default threads: 1)
# POISSON_BENCH_PROGRAMS picks the programs (default: all three).
set -euo pipefail
build=${1:?build dir}
shift || true
threads=("${@:-1}")
[ ${#threads[@]} -eq 0 ] && threads=(1)
for program in ${POISSON_BENCH_PROGRAMS:-bench_poisson bench_poisson_open3d bench_poisson_cgal}; do
  exe="$build/bin/$program"
  [ -x "$exe" ] || continue
  for case_name in sphere100k sphere1m terrain; do
    for depth in 8 10; do
      for t in "${threads[@]}"; do
        # CGAL has no depth and runs on one thread: one run per case.
        if [ "$program" = bench_poisson_cgal ] && { [ "$depth" != 8 ] || [ "$t" != 1 ]; }; then continue; fi
        echo "# $(uptime)"
        "$exe" "$case_name" "$depth" "$t" 2>/dev/null | grep -E '^(sphere|terrain)' || echo "$program $case_name $depth $t failed"
      done
    done
  done
done
