#!/bin/sh
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
# Runs every fuzzer built in BUILD_DIR/tests/fuzz for SECONDS each, in a
# directory of its own and on a copy of its seed corpus (so the corpus in the
# repository stays as it is). Fails when any fuzzer finds a crash; the input
# that caused it is kept in BUILD_DIR/fuzz-artifacts.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

found=0
failed=""
for fuzzer in "$build"/tests/fuzz/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    found=1
    name=$(basename "$fuzzer")
    corpus_name=${name%_fuzzer}
    work=$(mktemp -d "${TMPDIR:-/tmp}/dorvu-fuzz-run-XXXXXX")
    mkdir "$work/corpus"
    if [ -d "$here/corpus/$corpus_name" ]; then
        cp -R "$here/corpus/$corpus_name/." "$work/corpus/"
    fi
    echo "== $name: $seconds s on $(ls "$work/corpus" | wc -l) seed inputs"
    # -close_fd_mask=3 silences the server's own console lines; libFuzzer
    # and the sanitizers still report on standard error.
    # The fuzzer makes its working directory under TMPDIR: inside $work.
    if (cd "$work" && TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$name-" "$work/corpus" </dev/null); then
        echo "== $name: no crash"
    else
        echo "== $name: FAILED; see $artifacts"
        failed="$failed $name"
    fi
    rm -rf "$work"
done

if [ "$found" -eq 0 ]; then
    echo "no fuzzers in $build/tests/fuzz" >&2
    exit 1
fi
if [ -n "$failed" ]; then
    echo "fuzzers that failed:$failed" >&2
    exit 1
fi
