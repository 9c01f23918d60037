#!/bin/sh
# Runs the benchmarks of a build configured with -DDORVU_BENCH=ON:
#
#   sh bench/run.sh BUILD_DIR [extra mix_benchmark options]
#
# First the mix cycle (mix_benchmark, every case repeated REPETITIONS times,
# default 5; the medians are summarised per sound and frame), then, when the
# script is there, the passes per second of the binary; then the cost of the
# subscription pushes, and how smoothly the scene view follows 1,000 and
# 32,768 sounds in headless Chromium (when Chromium and the browser test's
# packages are installed).
# Between them, the resident memory over many loads of a file that the audio
# library leaks on. Last, the real binary driven over loopback UDP
# (bench/server_figures.py): "position" datagrams applied per second with
# 32,768 sounds in the table, CPU per pass with many tones, and the CPU of an
# idle server.
set -e
BUILD=${1:?usage: sh bench/run.sh BUILD_DIR [mix_benchmark options]}
shift
HERE=$(dirname "$0")
REPETITIONS=${REPETITIONS:-5}
RESULTS=$(mktemp /tmp/dorvu-mix-XXXXXX.json)
trap 'rm -f "$RESULTS"' EXIT

"$BUILD/bench/mix_benchmark" \
    --benchmark_repetitions="$REPETITIONS" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$RESULTS" --benchmark_out_format=json "$@"
echo
python3 "$HERE/mix_summary.py" "$RESULTS"

# Resident memory over 20,000 loads of the AIFF file on which the audio file
# library leaks, straight and through the server's header check.
echo
"$BUILD/bench/library_leak_check" \
    "$HERE/../tests/fuzz/corpus/sample_loading/regression-aiff-library-leak" 20000 1

if [ -f "$HERE/passes_per_second.py" ]; then
    echo
    python3 "$HERE/passes_per_second.py" "$BUILD/dorvu"
fi

echo
"$BUILD/bench/push_benchmark" --benchmark_repetitions="$REPETITIONS" \
    --benchmark_report_aggregates_only=true

if [ -x /usr/bin/chromium ] && [ -d "$HERE/../tests/browser/node_modules/puppeteer-core" ]; then
    echo
    node "$HERE/scene_view_rate.mjs" "$BUILD/dorvu"
fi

if [ -x "$BUILD/bench/journal_benchmark" ]; then
    echo
    "$BUILD/bench/journal_benchmark" --benchmark_repetitions="$REPETITIONS" \
        --benchmark_report_aggregates_only=true
    echo
    python3 "$HERE/journal_figures.py" "$BUILD/dorvu"
fi

# The real binary over loopback: "position" datagrams applied per second,
# CPU per pass with many tones, and the CPU of an idle server.
echo
python3 "$HERE/server_figures.py" "$BUILD/dorvu"
