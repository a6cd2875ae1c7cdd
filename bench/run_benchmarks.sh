#!/bin/sh
# Runs every benchmark program built beside this script. Extra arguments go to each program
# (for example --benchmark_filter=1000 or --benchmark_repetitions=3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# Engine and baseline repetitions are shuffled together, so a busy spell on the machine falls on
# both alike; the closing table compares the fastest repetition of each.
"$here/bulk_payroll_bench" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
"$here/state_snapshot_bench" "$@"
