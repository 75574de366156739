#!/usr/bin/env python3
"""Helper of bench/peers.sh (standard library only).

  same-pcm A.wav B.wav
      Exits 0 when both WAV files hold the same channel count, sample rate,
      sample width and data chunk bytes, whatever else their headers hold.
  tables RESULTS.tsv REFERENCE_NAME PER_FILE(0|1)
      Prints the Markdown tables from the measurements peers.sh collected.
  scaling SCALING.tsv LARGEST_FILE
      Prints the scaling tables (the largest file, the whole corpus).
"""
import os
import statistics
import struct
import sys


def read_pcm(path):
    """Returns ((channels, rate, bits), data bytes) of a RIFF/WAVE file."""
    with open(path, "rb") as f:
        image = f.read()
    if image[0:4] != b"RIFF" or image[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF/WAVE file")
    layout, position = None, 12
    while position + 8 <= len(image):
        chunk_id = image[position:position + 4]
        size = struct.unpack_from("<I", image, position + 4)[0]
        body = position + 8
        if chunk_id == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", image, body)
            layout = (channels, rate, bits)
        elif chunk_id == b"data":
            if layout is None:
                raise ValueError(f"{path}: data chunk before fmt chunk")
            return layout, image[body:body + size]
        position = body + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def same_pcm(path_a, path_b):
    try:
        layout_a, data_a = read_pcm(path_a)
        layout_b, data_b = read_pcm(path_b)
    except (OSError, ValueError, struct.error) as error:
        print(error, file=sys.stderr)
        return 1
    if layout_a != layout_b:
        print(f"layout (channels, rate, bits) {layout_a} != {layout_b}", file=sys.stderr)
        return 1
    if data_a != data_b:
        first = next((i for i, (a, b) in enumerate(zip(data_a, data_b)) if a != b),
                     min(len(data_a), len(data_b)))
        print(f"sample data differ from byte {first} of the data chunk "
              f"({len(data_a)} and {len(data_b)} bytes)", file=sys.stderr)
        return 1
    return 0


def tables(results_path, reference, per_file):
    # One line per process run, tab-separated: round, row of the codec table,
    # codec, file, phase, WAV bytes, coded bytes, wall s, user s, sys s,
    # peak memory KiB.
    runs = {}  # (codec, phase, file, round) -> (wall, cpu, rss_kib)
    coded = {}  # (codec, file) -> coded bytes
    wav_bytes, rows, files, rounds = {}, {}, [], set()
    with open(results_path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            r, row, codec, name, phase, wav, size, wall, user, system, rss = fields
            rows[codec] = int(row)
            if name not in files:
                files.append(name)
            rounds.add(r)
            wav_bytes[name] = int(wav)
            if phase == "encode":
                coded[(codec, name)] = int(size)
            runs[(codec, phase, name, r)] = (float(wall), float(user) + float(system), int(rss))
    codecs = sorted(rows, key=rows.get)
    files.sort()
    rounds = sorted(rounds, key=int)
    corpus_mb = sum(wav_bytes.values()) / 1e6

    def round_total(codec, phase, r, column):
        return sum(runs[(codec, phase, name, r)][column] for name in files)

    def median_total(codec, phase, column):
        return statistics.median(round_total(codec, phase, r, column) for r in rounds)

    def cpu_vs_reference(codec, phase):
        if reference not in codecs:
            return "n/a"
        return "%.2f" % statistics.median(
            round_total(codec, phase, r, 1) / round_total(reference, phase, r, 1) for r in rounds)

    def peak_mib(codec, phase):
        return max(statistics.median(runs[(codec, phase, name, r)][2] for r in rounds)
                   for name in files) / 1024

    print("| codec | ratio % | enc MB/s wall | enc MB/s CPU | dec MB/s wall | dec MB/s CPU "
          f"| enc CPU vs {reference} | dec CPU vs {reference} | enc peak MiB | dec peak MiB |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for codec in codecs:
        ratio = 100 * sum(coded[(codec, name)] for name in files) / sum(wav_bytes.values())
        cells = [codec, "%.2f" % ratio]
        for phase in ("encode", "decode"):
            cells.append("%.1f" % (corpus_mb / median_total(codec, phase, 0)))
            cells.append("%.1f" % (corpus_mb / median_total(codec, phase, 1)))
        cells += [cpu_vs_reference(codec, "encode"), cpu_vs_reference(codec, "decode")]
        cells += ["%.1f" % peak_mib(codec, "encode"), "%.1f" % peak_mib(codec, "decode")]
        print("| " + " | ".join(cells) + " |")

    if per_file:
        print()
        print("Per file and for the whole corpus: ratio % / encode CPU seconds (user + sys, "
              "median of the rounds; of the round totals for the corpus)")
        print()
        print("| codec | " + " | ".join(os.path.splitext(name)[0] for name in files) +
              " | corpus |")
        print("|---|" + "--:|" * (len(files) + 1))
        for codec in codecs:
            cells = [codec]
            for name in files:
                ratio = 100 * coded[(codec, name)] / wav_bytes[name]
                cpu = statistics.median(runs[(codec, "encode", name, r)][1] for r in rounds)
                cells.append("%.2f / %.3f" % (ratio, cpu))
            ratio = 100 * sum(coded[(codec, name)] for name in files) / sum(wav_bytes.values())
            cells.append("%.2f / %.3f" % (ratio, median_total(codec, "encode", 1)))
            print("| " + " | ".join(cells) + " |")
    return 0


def scaling(results_path, largest):
    # One line per process run, tab-separated: round, file, phase (encode,
    # decode or cp), thread count (0 for cp), wall s, user s, sys s.
    runs = {}  # (phase, threads, file, round) -> (wall, cpu)
    files, rounds, counts = set(), set(), set()
    with open(results_path) as f:
        for line in f:
            r, name, phase, threads, wall, user, system = line.rstrip("\n").split("\t")
            files.add(name)
            rounds.add(r)
            if phase != "cp":
                counts.add(int(threads))
            runs[(phase, int(threads), name, r)] = (float(wall), float(user) + float(system))
    rounds = sorted(rounds, key=int)
    counts = sorted(counts)

    def median(phase, threads, subject, column):
        return statistics.median(
            sum(runs[(phase, threads, name, r)][column] for name in subject) for r in rounds)

    for title, subject in ((f"largest file, {largest}", [largest]),
                           (f"whole corpus, {len(files)} files", sorted(files))):
        copy_wall, copy_cpu = median("cp", 0, subject, 0), median("cp", 0, subject, 1)
        print(f"Scaling, {title}: seconds, median of {len(rounds)} rounds "
              f"(cp of the WAV bytes: wall {copy_wall:.4f}, CPU {copy_cpu:.4f})")
        print()
        print("| -mt | enc wall | enc CPU | dec wall | dec CPU | enc wall vs cp "
              "| dec wall vs cp | enc CPU vs -mt=1 | dec CPU vs -mt=1 |")
        print("|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
        base = counts[0]
        for threads in counts:
            cells = [str(threads)]
            for phase in ("encode", "decode"):
                cells.append("%.4f" % median(phase, threads, subject, 0))
                cells.append("%.4f" % median(phase, threads, subject, 1))
            for phase in ("encode", "decode"):
                cells.append("%.2f" % (median(phase, threads, subject, 0) / copy_wall))
            for phase in ("encode", "decode"):
                cells.append("%.2f" % (median(phase, threads, subject, 1) /
                                       median(phase, base, subject, 1)))
            print("| " + " | ".join(cells) + " |")
        print()
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "same-pcm":
        return same_pcm(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "tables":
        return tables(argv[2], argv[3], argv[4] == "1")
    if len(argv) == 4 and argv[1] == "scaling":
        return scaling(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
