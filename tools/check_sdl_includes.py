#!/usr/bin/env python3
"""Fails when a source file outside the host folders includes an SDL header.

SDL is the host's window, audio and input layer; the emulated console and the
runtime reach it only through the frontend and the renderers, so that they can
run headless and be tested without a display.
"""
import pathlib
import re
import sys

HOST_FOLDERS = {"frontend", "renderers", "launcher"}
SKIPPED = {"build", ".git"}
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inl"}
SDL_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]\s*SDL[0-9]*[/_.]', re.MULTILINE)


def offending_files(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        if not rel.parts or rel.parts[0] in SKIPPED or rel.parts[0] in HOST_FOLDERS:
            continue
        if rel.parts[0] == "tests" and len(rel.parts) > 1 and rel.parts[1] in HOST_FOLDERS:
            continue
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in SDL_INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield f"{rel}:{line}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = list(offending_files(root))
    for place in bad:
        print(f"{place}: SDL may only be included under frontend/, renderers/ or launcher/",
              file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
