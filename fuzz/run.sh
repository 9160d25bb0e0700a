#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for the
# given number of seconds, starting from its seed corpus.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# New interesting inputs go to build/fuzz/corpus/TARGET, not to the seeds.
# A finding is written to build/fuzz/findings/; after the fix, keep it in
# fuzz/regressions/TARGET, where the test build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(user_file_fuzz area_walk_fuzz options_fuzz journal_fuzz show_fuzz)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target: $seconds s"
  build/fuzz/$target "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" \
    -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/findings/$target-" -print_final_stats=1 2>&1 |
    grep -E "^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|ERROR|SUMMARY|Test unit written" || true
  # libFuzzer exits non-zero on a finding; the grep above hides its status.
  if ls build/fuzz/findings/"$target"-* >/dev/null 2>&1; then
    echo "finding in $target:"; ls build/fuzz/findings/"$target"-*
    exit 1
  fi
done
