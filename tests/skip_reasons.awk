# skip_reasons.awk: names each skipped GoogleTest test of a run's output with
# its reason, one line "korvane: skipped <test>: <reason>".
# gtest prints a skip as "<file>:<line>: Skipped", the message, then
# "[  SKIPPED ] <test> (<n> ms)".
/^\[ RUN      \] / { reason = ""; in_skip = 0; next }
/: Skipped$/ { in_skip = 1; next }
/^\[  SKIPPED \] [^ ]+ \(/ {
    sub(/^[ \t]+/, "", reason)
    printf "korvane: skipped %s: %s\n", $4, (reason == "" ? "no reason given" : reason)
    in_skip = 0; next
}
in_skip && NF { reason = reason " " $0 }
