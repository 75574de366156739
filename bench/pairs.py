#!/usr/bin/env python3
"""How -mt=2 scales on each pair of processors.

    python3 bench/pairs.py CORPUS_DIR [--rounds N] [--bin DIR] [--pairs A-B,...]
                           [--each K] [--near-ns NS] [--directions LIST]

On a virtual machine, two processors the kernel sees as alike may share a
cache or not, and the host may move them while we measure. Both threads of
-mt=2 exchange every frame (the records going to a worker, the decoded or
coded frames coming back), so the speed-up depends on where they run. This
script measures it pair by pair:

  - it hands a cache line back and forth between the two processors of every
    pair (bench/pair_probe.c) and picks the K nearest and the K farthest
    pairs, or takes the pairs given with --pairs;
  - for each pair and direction, it runs the whole corpus with both threads
    held to the pair (this process's own processor set, which the programs
    inherit), at -mt=1 and -mt=2 in turn, for N rounds; each round times
    every file as its own process (bench/peers_launch.c) and sums them;
  - it probes the pair before and after each direction: a pair whose round
    trip stayed under --near-ns both times was "near" for that direction,
    over it both times "far", and "moved" otherwise, when the host moved it
    while it was measured.

It prints one Markdown table, a row per pair and direction: the round trips,
the medians of the corpus wall times at -mt=1 and -mt=2, and the speed-up.
Directions: dec and enc (Normal mode), decf and encf (Fast mode). Every
decode of the first round is checked byte for byte against its input.
Inputs and outputs live in a scratch folder on /dev/shm (or $TMPDIR), removed
at exit. The measuring helpers are built with cc at the start.
"""
import argparse
import filecmp
import glob
import itertools
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DIRECTIONS = {
    "dec": ("Normal decode", "decode", []),
    "enc": ("Normal encode", "encode", []),
    "decf": ("Fast decode", "decode", ["-fast"]),
    "encf": ("Fast encode", "encode", ["-fast"]),
}


def fail(message):
    sys.exit(f"pairs.py: {message}")


def build_helper(scratch, name, extra):
    target = os.path.join(scratch, name)
    source = os.path.join(HERE, name + ".c")
    built = subprocess.run(["cc", "-O2", "-o", target, source] + extra,
                           capture_output=True, text=True)
    if built.returncode != 0:
        fail(f"cannot build {name}: {built.stderr.strip()[-400:]}")
    return target


def round_trip(probe, pair):
    done = subprocess.run([probe, str(pair[0]), str(pair[1])], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"cannot place threads on processors {pair[0]} and {pair[1]}")
    return float(done.stdout)


def timed(launcher, log, command):
    """Wall seconds of one process; fails the run if the process fails."""
    done = subprocess.run([launcher, log, "--"] + command, capture_output=True, text=True)
    if done.returncode != 0:
        with open(log, errors="replace") as f:
            fail(f"{' '.join(command)} failed: {f.read().strip()[-400:]}")
    return float(done.stdout.split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "cli"))
    parser.add_argument("--pairs", help="pairs to measure, as A-B,C-D")
    parser.add_argument("--each", type=int, default=2,
                        help="without --pairs: how many of the nearest and of the farthest pairs")
    parser.add_argument("--near-ns", type=float, default=150.0)
    parser.add_argument("--directions", default="dec,enc,decf,encf")
    args = parser.parse_args()

    if args.rounds < 1 or args.each < 1:
        fail("--rounds and --each take a count of at least 1")
    directions = args.directions.split(",")
    for d in directions:
        if d not in DIRECTIONS:
            fail(f"unknown direction {d} (known: {', '.join(DIRECTIONS)})")
    encoder = os.path.join(args.bin, "encoder")
    decoder = os.path.join(args.bin, "decoder")
    for program in (encoder, decoder):
        if not os.access(program, os.X_OK):
            fail(f"no program {program} (build first, or give --bin)")
    wavs = sorted(glob.glob(os.path.join(args.corpus, "*.wav")))
    if not wavs:
        fail(f"no *.wav files in {args.corpus}")
    processors = sorted(os.sched_getaffinity(0))
    if len(processors) < 2:
        fail("this process may run on one processor only")

    pairs = []
    if args.pairs:
        try:
            pairs = [tuple(int(p) for p in item.split("-")) for item in args.pairs.split(",")]
        except ValueError:
            fail(f"--pairs takes A-B,C-D, not {args.pairs}")
        for pair in pairs:
            if len(pair) != 2 or pair[0] == pair[1] or not set(pair) <= set(processors):
                fail(f"{'-'.join(map(str, pair))} is not a pair of processors this process may use")

    parent = "/dev/shm" if os.access("/dev/shm", os.W_OK) else tempfile.gettempdir()
    scratch = tempfile.mkdtemp(prefix="torva-pairs.", dir=parent)
    try:
        launcher = build_helper(scratch, "peers_launch", ["-static"])
        probe = build_helper(scratch, "pair_probe", ["-pthread"])
        log = os.path.join(scratch, "log.txt")

        # Inputs, and the coded files the decodes start from.
        names = []
        for wav in wavs:
            name = os.path.basename(wav)[:-4]
            shutil.copy(wav, os.path.join(scratch, name + ".wav"))
            for suffix, flags in ((".torva", []), (".fast.torva", ["-fast"])):
                timed(launcher, log, [encoder, os.path.join(scratch, name + ".wav"),
                                      os.path.join(scratch, name + suffix), "-y"] + flags)
            names.append(name)

        if not pairs:
            print(f"probing {len(processors) * (len(processors) - 1) // 2} pairs", file=sys.stderr)
            probed = sorted((round_trip(probe, p), p) for p in itertools.combinations(processors, 2))
            chosen = probed[:args.each] + probed[-args.each:]
            pairs = list(dict.fromkeys(p for _, p in chosen))

        def run_corpus(direction, threads, check):
            _, verb, flags = DIRECTIONS[direction]
            total = 0.0
            for name in names:
                if verb == "encode":
                    source = os.path.join(scratch, name + ".wav")
                    target = os.path.join(scratch, "out.torva")
                    command = [encoder, source, target, "-y", f"-mt={threads}"] + flags
                else:
                    source = os.path.join(scratch, name + (".fast.torva" if flags else ".torva"))
                    target = os.path.join(scratch, "out.wav")
                    command = [decoder, source, target, "-y", f"-mt={threads}"]
                if os.path.exists(target):
                    os.unlink(target)
                total += timed(launcher, log, command)
                if check and verb == "decode" and not filecmp.cmp(
                        target, os.path.join(scratch, name + ".wav"), shallow=False):
                    fail(f"{name}: the decoded file differs from its input")
            return total * 1e3

        def placement(before, after):
            if before < args.near_ns and after < args.near_ns:
                return "near"
            if before >= args.near_ns and after >= args.near_ns:
                return "far"
            return "moved"

        print(f"{len(names)} files, {args.rounds} rounds, medians of corpus wall times\n")
        print("| pair | direction | round trip ns (before, after) | placement "
              "| -mt=1 ms | -mt=2 ms | speed-up |")
        print("|---|---|--:|---|--:|--:|--:|")
        everywhere = os.sched_getaffinity(0)
        for pair in pairs:
            for direction in directions:
                before = round_trip(probe, pair)
                os.sched_setaffinity(0, set(pair))
                one, two = [], []
                try:
                    for r in range(args.rounds):
                        for threads in ((1, 2) if r % 2 == 0 else (2, 1)):
                            (one if threads == 1 else two).append(
                                run_corpus(direction, threads, r == 0))
                finally:
                    os.sched_setaffinity(0, everywhere)
                after = round_trip(probe, pair)
                a, b = statistics.median(one), statistics.median(two)
                print(f"| {pair[0]}-{pair[1]} | {DIRECTIONS[direction][0]} "
                      f"| {before:.0f}, {after:.0f} | {placement(before, after)} "
                      f"| {a:.1f} | {b:.1f} | {a / b:.3f} |", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
