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
        ;;
    *)
        echo "usage: $0 {run|test|install}" >&2
        exit 2
        ;;
esac
