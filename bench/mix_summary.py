#!/usr/bin/python3
"""Summarises the JSON of mix_benchmark: for each case the median time of one
mix cycle, the cost of one sound for one output frame, and how many such
sounds one core mixes in real time at 22050 Hz.

Usage: bench/mix_summary.py RESULTS.json
"""
import json
import sys

TARGET_TONES_STEREO = 2000
TARGET_TONES_HRTF = 1000


def main():
    with open(sys.argv[1]) as f:
        results = json.load(f)
    runs = results["benchmarks"]
    # With repetitions, the medians; with a single run, the runs themselves.
    medians = [b for b in runs if b.get("aggregate_name") == "median"]
    if not medians:
        medians = [b for b in runs if b.get("run_type", "iteration") == "iteration"]
    print(f"{'case':<24} {'sounds':>6} {'cycle (us, CPU)':>16} {'ns/sound/frame':>15} "
          f"{'real-time sounds':>17}")
    stereo_tones = []
    hrtf_tones = []
    for b in medians:
        name = b["run_name"] if "run_name" in b else b["name"]
        kind_layout, sounds = name.split("/")[1:3]
        cycle_us = b["cpu_time"] if b["time_unit"] == "us" else b["cpu_time"] / 1000.0
        per_frame = b["ns_per_sound_frame"]
        realtime = b["realtime_sounds"]
        print(f"{kind_layout:<24} {sounds:>6} {cycle_us:>16.1f} {per_frame:>15.2f} "
              f"{realtime:>17.0f}")
        if kind_layout == "tone_stereo":
            stereo_tones.append(realtime)
        if kind_layout == "tone_hrtf" and int(sounds) == TARGET_TONES_HRTF:
            hrtf_tones.append(cycle_us)
    if stereo_tones:
        worst = min(stereo_tones)
        verdict = "meets" if worst >= TARGET_TONES_STEREO else "misses"
        print(f"\nTones in stereo mixed in real time on one core: at least {worst:.0f} "
              f"({verdict} the target of {TARGET_TONES_STEREO}).")
    if hrtf_tones:
        # A stereo block of 512 frames lasts 23.2 ms at 22050 Hz.
        cycle_ms = max(hrtf_tones) / 1000.0
        verdict = "meets" if cycle_ms < 512 / 22050 * 1000 else "misses"
        print(f"{TARGET_TONES_HRTF} tones rendered binaurally (hrtf): {cycle_ms:.1f} ms per "
              f"cycle against the 23.2 ms block ({verdict} the target of real time).")


if __name__ == "__main__":
    main()
