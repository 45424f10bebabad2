#!/usr/bin/env bash
# korvane.sh: install what the build needs, build, and run the program or the tests.
#   ./korvane.sh run   [args...]   install, build (release) and start the demo in a window
#   ./korvane.sh test              install, build (sanitizers) in build/test and
#                                  run every test: each suite binary once whole,
#                                  shuffled with seed 7 (ctest -LE case),
#                                  then name the tests that skipped
#   ./korvane.sh install           only install the Debian packages and build
#                                  the libraries listed in tools/source-packages.txt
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

# ---------------------------------------------------------------------------
# Debian source packages built into a per-machine cache.
# A library that Debian 12 has no binary package for is built from a newer
# suite's source package, listed in tools/source-packages.txt with a pinned
# sha256 of its orig tarball. The source is fetched through a private apt
# list (the machine's apt configuration is not touched), checked against the
# pin, built by build_source_<name> into <cache>/<name>-<sha256>, and reused
# on later runs. Nothing of the source enters the checkout. A package may
# carry a patch of the project's own, tools/patches/<name>.patch, applied to
# the checked source before the build; the patch's own sha256 (first 16
# digits) then ends the cache folder's name, so a changed patch builds afresh.
# cmake/SourcePackages.cmake finds the folder by the same rule.
# ---------------------------------------------------------------------------

source_cache_root() {
    if [ -n "${KORVANE_SOURCE_CACHE:-}" ]; then echo "$KORVANE_SOURCE_CACHE"
    else echo "${XDG_CACHE_HOME:-$HOME/.cache}/korvane/source-packages"; fi
}

# source_package_prefix <root> <name> <sha256>: the package's cache folder.
source_package_prefix() {
    local patch="$ROOT/tools/patches/$2.patch"
    if [ -f "$patch" ]; then
        echo "$1/$2-$3-$(sha256sum "$patch" | cut -c1-16)"
    else
        echo "$1/$2-$3"
    fi
}

# apply_source_patch <name> <source dir>: the project's patch, when it has one.
apply_source_patch() {
    local patch="$ROOT/tools/patches/$1.patch"
    [ -f "$patch" ] || return 0
    patch -s -p1 -d "$2" < "$patch" || {
        echo "korvane: tools/patches/$1.patch does not apply to the $1 source" >&2
        return 1
    }
}

# Writes a deb-src list for <suite> to <dir>/parts/src.sources, taking the
# mirror from the machine's own apt sources.
write_source_list() {
    local suite="$1" dir="$2" uri="" keyring=""
    if [ -r /etc/apt/sources.list.d/debian.sources ]; then
        uri="$(awk 'BEGIN{RS=""} !/Suites:[^\n]*-security/ { if (match($0, /URIs:[ \t]*[^ \t\n]+/)) { s = substr($0, RSTART, RLENGTH); sub(/URIs:[ \t]*/, "", s); print s; exit } }' \
            /etc/apt/sources.list.d/debian.sources)"
    fi
    if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
        uri="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
            /etc/apt/sources.list)"
    fi
    if [ -z "$uri" ]; then
        echo "korvane: no Debian mirror found in the apt sources" >&2
        return 1
    fi
    if [ -r /usr/share/keyrings/debian-archive-keyring.gpg ]; then
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    fi
    mkdir -p "$dir/parts" "$dir/lists/partial"
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: $suite"
        echo "Components: main"
        if [ -n "$keyring" ]; then echo "Signed-By: $keyring"; fi
    } > "$dir/parts/src.sources"
}

# fetch_source_package <name> <suite> <version> <sha256> <workdir>
# Leaves the checked orig tarball's contents in <workdir>/src.
fetch_source_package() {
    local name="$1" suite="$2" version="$3" sha="$4" work="$5" uri
    write_source_list "$suite" "$work" || return 1
    local apto=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
                -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
                -o APT::Sandbox::User=root)
    apt-get "${apto[@]}" update -qq || return 1
    uri="$(apt-get "${apto[@]}" source --print-uris "$name=$version" 2>/dev/null \
           | awk -F"'" '$2 ~ /\.orig\.tar\./ { print $2; exit }')"
    if [ -z "$uri" ]; then
        echo "korvane: $name $version is not in Debian's $suite sources" >&2
        return 1
    fi
    local file got
    file="$(basename "$uri")"
    file="$(printf '%b' "${file//%/\\x}")" # undo the URI escapes
    # The pin is checked here, not by apt: its exit status is not trusted.
    /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$uri" "$work/orig.tar" >/dev/null || {
        echo "korvane: could not download $file" >&2
        return 1
    }
    got="$(sha256sum "$work/orig.tar" | cut -d' ' -f1)"
    if [ "$got" != "$sha" ]; then
        echo "korvane: $file has sha256 $got, not the pinned $sha; refusing to build it" >&2
        return 1
    fi
    mkdir -p "$work/src"
    tar -xf "$work/orig.tar" -C "$work/src" --strip-components=1
}

# build_source_<name> <source dir> <prefix>: one per listed package.
# libchdr: its own sources and the LZMA SDK it carries, on the system's zlib
# and zstd, as one static library. The source stays beside it (prefix/src),
# patched like the library, for builds that compile it with their own
# instrumentation (sanitizers, fuzzing).
build_source_libchdr() {
    local src="$1" prefix="$2" objs=() f o
    mkdir -p "$prefix/lib" "$prefix/include" "$prefix/obj"
    for f in "$src"/src/*.c "$src"/deps/lzma-24.05/src/*.c; do
        o="$prefix/obj/$(basename "${f%.c}").o"
        cc -O2 -g -fPIC -DZ7_ST -I"$src/include" -I"$src/deps/lzma-24.05/include" -c "$f" -o "$o" || return 1
        objs+=("$o")
    done
    ar rcs "$prefix/lib/libchdr.a" "${objs[@]}" || return 1
    rm -rf "$prefix/obj"
    cp -R "$src/include/libchdr" "$src/include/dr_libs" "$prefix/include/"
    cp -R "$src" "$prefix/src"
}

# zlib and libzstd: only their sources are kept. Every build links Debian's
# libraries, but the fuzzing build compiles the decompressors libchdr calls
# with its own instrumentation, so an over-read inside them is seen too.
build_source_zlib() {
    mkdir -p "$2" && cp -R "$1" "$2/src"
}

build_source_libzstd() {
    mkdir -p "$2" && cp -R "$1" "$2/src"
}

# libsdl3: static, with the 2D renderer (the software present path draws
# through it); no tests, examples, camera, GPU API or dialogs. X11, Wayland,
# ALSA, PulseAudio and the rest are opened at run time, so the build only
# needs their development headers (tools/packages.txt).
build_source_libsdl3() {
    local src="$1" prefix="$2"
    cmake -S "$src" -B "$src/.build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_STATIC=ON -DSDL_SHARED=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_RENDER=ON -DSDL_CAMERA=OFF -DSDL_GPU=OFF -DSDL_DIALOG=OFF \
        -DSDL_STATIC_PIC=ON >/dev/null || return 1
    cmake --build "$src/.build" -j "$JOBS" >/dev/null || return 1
    cmake --install "$src/.build" >/dev/null || return 1
}

# imgui: Dear ImGui's core with the SDL3 and OpenGL3 back ends; only the
# sources are kept, since the launcher compiles them with the build's own
# flags (sanitizers included) against the cached SDL3.
build_source_imgui() {
    local src="$1" prefix="$2"
    mkdir -p "$prefix/src/backends" || return 1
    cp "$src"/LICENSE.txt "$src"/imconfig.h "$src"/imgui*.cpp "$src"/imgui*.h "$src"/imstb_*.h \
        "$prefix/src/" || return 1
    rm -f "$prefix/src/imgui_demo.cpp"
    cp "$src"/backends/imgui_impl_sdl3.* "$src"/backends/imgui_impl_opengl3.* \
        "$src"/backends/imgui_impl_opengl3_loader.h "$prefix/src/backends/" || return 1
}

# Builds every package of tools/source-packages.txt that the cache lacks.
# A build happens in a scratch folder and is moved into place whole, so an
# interrupted run leaves nothing that looks finished.
ensure_source_packages() {
    local root name suite version sha prefix work
    root="$(source_cache_root)"
    while read -r name suite version sha; do
        case "$name" in ''|'#'*) continue ;; esac
        prefix="$(source_package_prefix "$root" "$name" "$sha")"
        [ -f "$prefix/.complete" ] && continue
        echo "korvane: building $name $version from Debian's $suite source package"
        mkdir -p "$root"
        work="$(mktemp -d "$root/.work-$name-XXXXXX")"
        if fetch_source_package "$name" "$suite" "$version" "$sha" "$work" \
            && apply_source_patch "$name" "$work/src" \
            && "build_source_$name" "$work/src" "$work/out"; then
            touch "$work/out/.complete"
            rm -rf "$prefix"
            mv "$work/out" "$prefix"
            rm -rf "$work"
        else
            rm -rf "$work"
            echo "korvane: could not build $name" >&2
            return 1
        fi
    done < "$ROOT/tools/source-packages.txt"
}

# The tests the last ctest run skipped, each with its reason. ctest shows a
# suite run that skipped tests as "Skipped" (tests/run_suite.sh); this names them.
report_skipped_tests() {
    local log="$1/Testing/Temporary/LastTest.log" skipped
    [ -f "$log" ] || return 0
    # Suite runs name their skips themselves; single-test entries (the
    # window smoke runs) only print gtest's own lines, read here.
    skipped="$( { grep -E '^korvane: skipped ' "$log" || true; awk -f "$ROOT/tests/skip_reasons.awk" "$log"; } | sort -u)"
    if [ -n "$skipped" ]; then
        echo "korvane: $(echo "$skipped" | wc -l) tests skipped (not counted as passed):"
        echo "$skipped"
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
        ensure_source_packages
        ;;
    run)
        install_packages
        ensure_source_packages
        configure_and_build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKORVANE_BUILD_TESTS=OFF -DKORVANE_SANITIZE=OFF
        # The demo: korvane-demo (the product's main with the synthetic
        # BIOS) boots the demo disc the build wrote; game.toml sits beside it.
        demo="$ROOT/build/release/demo"
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "korvane: no display to open the demo window on; start it under a virtual X server:" >&2
            echo "  xvfb-run -a -s \"-screen 0 1920x1080x24\" ./korvane.sh run" >&2
            exit 1
        fi
        exec "$demo/korvane-demo" --disc "$demo/demo.cue" --bios "$demo/demo_bios.bin" "$@"
        ;;
    test)
        install_packages
        ensure_source_packages
        configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=Debug \
            -DKORVANE_BUILD_TESTS=ON -DKORVANE_BUILD_BENCH=ON -DKORVANE_SANITIZE=ON \
            -DKORVANE_DEMO_WINDOW_SMOKE=ON
        cd "$ROOT/build/test"
        # Each suite binary once whole, shuffled; the per-test entries
        # (label "case") are for `ctest -R` by hand.
        status=0
        ctest -j "$JOBS" -LE case --output-on-failure --timeout 600 || status=$?
        report_skipped_tests "$ROOT/build/test"
        exit "$status"
        ;;
    *)
        echo "usage: $0 {run|test|install}" >&2
        exit 2
        ;;
esac
