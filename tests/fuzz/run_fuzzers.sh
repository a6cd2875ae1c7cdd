#!/bin/sh
# Runs every fuzz target of a fuzz build for the given number of seconds each, one after the
# other, starting from the committed seed corpus. Fails on the first target that finds a crash,
# a leak, a sanitizer report or an abort, and leaves the input that did it in the work folder.
#
#   tests/fuzz/run_fuzzers.sh <fuzz build folder> <seconds per target> [target ...]
set -eu

build=$1
seconds=$2
shift 2
targets=${*:-"request_fuzzer backup_fuzzer data_files_fuzzer text_fuzzer"}
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-runs"
# The engine targets make their installation folder under TMPDIR: a memory file system when there
# is one with room (at least 1 GB free), since every saved record is flushed to disk.
scratch_base=/dev/shm
free_kb=$(df -Pk "$scratch_base" 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ ! -w "$scratch_base" ] || [ "${free_kb:-0}" -lt 1048576 ]; then scratch_base="$work"; fi

for target in $targets; do
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  log="$work/$target/run.log"
  scratch="$scratch_base/hrp-fuzz-$target.$$"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  echo "fuzz: $target for ${seconds}s"
  # Backup copies need room for a real (small) database; the other inputs stay short.
  max_len=4096
  [ "$target" = backup_fuzzer ] && max_len=32768
  # -timeout: one input taking a minute is a finding (a hang), not a slow input.
  if ! TMPDIR="$scratch" "$build/tests/fuzz/$target" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -timeout=60 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$work/$target/" \
      "$corpus" "$source_dir/corpus/$target" >"$log" 2>&1; then
    rm -rf "$scratch"
    tail -n 60 "$log"
    echo "fuzz: $target FAILED (input and log in $work/$target/)"
    exit 1
  fi
  rm -rf "$scratch"
  grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|cov:" "$log" | tail -n 2
done
