#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of build-fuzz for SECONDS seconds each (default 60), from the
# seeds in fuzz/corpus/TARGET plus what earlier runs found (build-fuzz/corpus/TARGET).
# A crash, a leak, undefined behaviour, a broken invariant, a hang or runaway memory
# stops the run with the input kept in build-fuzz/crashes/. Prints executions per target.
set -uo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: the targets work in a scratch directory of their own.
root=$PWD
SECONDS_EACH=${1:-60}
JOBS_EACH=${FUZZ_JOBS:-1}
mkdir -p build-fuzz/crashes
status=0
printf '%-18s %12s %8s %s\n' target executions corpus result
for binary in build-fuzz/Fuzz*; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary")
  work=$root/build-fuzz/corpus/$name
  mkdir -p "$work"
  log=build-fuzz/$name.log
  # Standard input and output apart from the log: a drop file may name descriptor 0 or 1
  # as the caller's line, and the door then sends a standard error that is the same file
  # as the line to /dev/null, which would hide libFuzzer's statistics and its findings.
  "$binary" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$root/build-fuzz/crashes/$name-" "$work" "$root/fuzz/corpus/$name" </dev/null >"$log.out" 2>"$log"
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  result=ok
  if [ $rc -ne 0 ]; then
    result="FAILED (exit $rc; see $log)"
    status=1
    grep -E 'ERROR|SUMMARY|broken|Test unit written' "$log" | head -5
  elif [ "${runs:-0}" -eq 0 ]; then
    result="FAILED (no input ran; see $log)"
    status=1
  fi
  printf '%-18s %12s %8s %s\n' "$name" "${runs:-0}" "$(ls "$work" | wc -l)" "$result"
done
exit $status
