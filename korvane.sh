#!/usr/bin/env bash
# korvane.sh: install what the build needs, build, and run the program or the tests.
#   ./korvane.sh run   [args...]   install, build (release) and run Korvane
#   ./korvane.sh test              install, build (sanitizers) and run every test
#   ./korvane.sh install           only install the Debian packages
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    while IFS= read -r pkg; do
        case "$pkg" in ''|'#'*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$ROOT/tools/packages.txt"
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "korvane: installing ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# Each suite binary once more as one whole process, shuffled with a fixed
# seed, so a test that leans on state an earlier test left (or leaves some
# behind) fails here; ctest runs every test in a process of its own and
# cannot see that. Each runs in an empty folder that must stay empty.
whole_binary_pass() {
    local build="$1" failed=0 bin name work
    for bin in "$build"/tests/*/korvane_*_tests; do
        [ -x "$bin" ] || continue
        name="$(basename "$(dirname "$bin")")"
        work="$(mktemp -d "${TMPDIR:-/tmp}/korvane_whole_${name}_XXXXXX")"
        if (cd "$work" && KORVANE_TEST_DATA="$ROOT/tests/$name" \
                "$bin" --gtest_shuffle --gtest_random_seed=7 --gtest_brief=1 >"$work.log" 2>&1); then
            echo "korvane: $name whole (seed 7): passed"
        else
            echo "korvane: $name whole (seed 7): FAILED"
            tail -n 40 "$work.log"
            failed=1
        fi
        if [ -n "$(ls -A "$work")" ]; then
            echo "korvane: $name left files in its working folder: $(ls -A "$work" | tr '\n' ' ')"
            failed=1
        fi
        rm -rf "$work" "$work.log"
    done
    return "$failed"
}

configure_and_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$JOBS"
}

cmd="${1:-run}"
[ "$#" -gt 0 ] && shift
case "$cmd" in
    install)
        install_packages
        ;;
    run)
        install_packages
        configure_and_build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKORVANE_BUILD_TESTS=OFF -DKORVANE_SANITIZE=OFF
        "$ROOT/build/release/tools/korvane-info"
        # No game boots yet: run the demo guest program through the interpreter
        # and show its results (CRC-32 of "123456789", then a sorted table).
        exec "$ROOT/build/release/tools/korvane-run-exe" --dump 0x80100000:32 "$@" \
            "$ROOT/build/release/tools/samples/demo.exe"
        ;;
    test)
        install_packages
        configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=Debug \
            -DKORVANE_BUILD_TESTS=ON -DKORVANE_BUILD_BENCH=ON -DKORVANE_SANITIZE=ON
        cd "$ROOT/build/test"
        ctest -j "$JOBS" --output-on-failure --timeout 600
        whole_binary_pass "$ROOT/build/test"
        ;;
    *)
        echo "usage: $0 {run|test|install}" >&2
        exit 2
        ;;
esac
