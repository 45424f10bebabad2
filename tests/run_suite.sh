#!/usr/bin/env bash
# run_suite.sh: runs one GoogleTest suite binary (or one shard of it) the way
# ctest's suite entries do (see korvane_test_suite in tests/CMakeLists.txt).
#   run_suite.sh [--report-skips] <binary> <test data folder> [gtest flags...]
# The binary runs in an empty folder of its own, which must still be empty
# when it ends: a test that writes files uses a temporary folder of its own.
# With --report-skips, a run that passed but skipped tests says which and
# why ("korvane: skipped <test>: <reason>") and exits with 77, which ctest
# shows as "Skipped" instead of counting those tests as passes.
set -uo pipefail

report_skips=0
if [ "${1:-}" = "--report-skips" ]; then
    report_skips=1
    shift
fi
if [ "$#" -lt 2 ]; then
    echo "usage: $0 [--report-skips] <binary> <test data folder> [gtest flags...]" >&2
    exit 2
fi
binary="$1"
data="$2"
shift 2

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane_suite_XXXXXX")" || exit 1
log="$work.log"
trap 'rm -rf "$work" "$log"' EXIT

(cd "$work" && KORVANE_TEST_DATA="$data" "$binary" "$@") 2>&1 | tee "$log"
rc="${PIPESTATUS[0]}"

status=0
if [ "$rc" -ne 0 ]; then
    # 77 means skipped to ctest: a failing binary never passes for one.
    status=$(( rc == 77 ? 1 : rc ))
fi
left="$(ls -A "$work")"
if [ -n "$left" ]; then
    echo "korvane: $(basename "$binary") left files in its working folder: $(echo "$left" | tr '\n' ' ')"
    [ "$status" -eq 0 ] && status=1
fi

if [ "$report_skips" -eq 1 ] && [ "$status" -eq 0 ]; then
    skips="$(awk -f "$(dirname "${BASH_SOURCE[0]}")/skip_reasons.awk" "$log")"
    if [ -n "$skips" ]; then
        echo "$skips"
        exit 77
    fi
fi
exit "$status"
