"""Converts or checks a whole folder tree of audio files on a Dask cluster.

    python3 archive.py encode MUSIC/ ARCHIVE/    every .wav under MUSIC/ to a .torva file
    python3 archive.py decode ARCHIVE/ RESTORED/ every .torva file back to its WAV file
    python3 archive.py verify ARCHIVE/           every .torva file checked, nothing written

The outputs mirror the tree of the inputs. Each file is one task, run on a
local cluster of --workers worker processes (4 by default), or on the
workers of the scheduler at --scheduler ADDRESS (every worker then needs the
torva package and libtorva, and must see both trees under the same paths).

An output that exists already is skipped when it holds what the run would
write (a .torva file that decodes to the WAV file, a WAV file equal to what
the .torva file restores); one that does not is reported as a failure and
kept, unless --replace is given. Every output appears whole or not at all,
through libtorva's output files (torva.encode_wav, torva.decode_to_file):
written under a temporary name in its folder, synced and renamed into place,
never over a file that appeared meanwhile. A report (files, bytes in and out, failures with their reasons) is
printed at the end, and written as JSON with --report FILE. The exit status
is 0 when nothing failed, else 1.
"""
import argparse
import json
import os
import sys
import tempfile
import time

import torva

SUFFIXES = {"encode": (".wav", ".torva"), "decode": (".torva", ".wav"), "verify": (".torva", None)}


def jobs(action, source, target):
    """(input, output) of every file of the tree under source, in name order."""
    wanted, made = SUFFIXES[action]
    found = []
    for folder, folders, names in os.walk(source):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not name.lower().endswith(wanted) or name.startswith(".") or \
                    not os.path.isfile(path):
                continue
            output = None
            if made is not None:
                relative = os.path.relpath(path, source)
                output = os.path.join(target, relative[:len(relative) - len(wanted)] + made)
            found.append((path, output))
    return found


def holds(action, source, output):
    """Whether the existing output holds what the run would write."""
    with open(output if action == "decode" else source, "rb") as f:
        wav = f.read()
    try:
        return torva.decode_wav(source if action == "decode" else output) == wav
    except torva.TorvaError:
        return False


def run(job):
    """Does one file's job; returns its line of the report."""
    action, source, output, options = job
    line = {"input": source, "output": output, "status": "failed", "reason": None,
            "bytes_in": 0, "bytes_out": 0}
    try:
        line["bytes_in"] = os.path.getsize(source)
        if action == "verify":
            damage = torva.verify(source, threads=options["threads"])
            line["status"] = "intact" if not damage else "failed"
            line["reason"] = "; ".join(d.line for d in damage) or None
            return line
        existed = os.path.lexists(output)
        if existed and holds(action, source, output):
            line["status"] = "skipped"
        elif existed and not options["replace"]:
            line["reason"] = "the output exists and does not hold this input (--replace " \
                             "writes it again)"
            return line
        else:
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
            if action == "encode":
                torva.encode_wav(source, output, mode=options["mode"],
                                 threads=options["threads"], replace=existed)
            else:
                try:
                    torva.decode_to_file(source, output, threads=options["threads"],
                                         replace=existed)
                except torva.TorvaError as error:
                    # An archive restores whole files only: what a damaged
                    # file gave (written where nothing stood) goes again.
                    if error.code == torva.ERROR_DAMAGED and not existed:
                        os.unlink(output)
                    raise
            line["status"] = "written"
        line["bytes_out"] = os.path.getsize(output)
    except (torva.TorvaError, OSError, ValueError) as error:
        line["reason"] = str(error)
    return line


def summary(report):
    counts = ", ".join(f"{report[key]} {key}" for key in ("written", "skipped", "intact",
                                                          "failed") if report[key])
    ratio = (f" ({100 * report['bytes_out'] / report['bytes_in']:.1f}%)"
             if report["bytes_out"] and report["bytes_in"] else "")
    written = f", {report['bytes_out']:,} bytes out{ratio}" if report["target"] else ""
    return (f"{report['files']} files: {counts or 'nothing to do'}; {report['bytes_in']:,} "
            f"bytes in{written}; {report['seconds']:.1f} s")


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("action", choices=SUFFIXES)
    parser.add_argument("source", help="the folder tree of inputs")
    parser.add_argument("target", nargs="?", help="the folder tree of outputs (not for verify)")
    place = parser.add_mutually_exclusive_group()
    place.add_argument("--workers", type=int, default=4,
                       help="worker processes of the local cluster (default 4)")
    place.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, such as tcp://10.0.0.5:8786")
    parser.add_argument("--mode", choices=["normal", "fast", "best", "best2"], default="normal",
                        help="encoder level (encode)")
    parser.add_argument("--threads", type=int, default=1, help="coding threads per file")
    parser.add_argument("--replace", action="store_true",
                        help="write outputs again that exist and do not hold their input")
    parser.add_argument("--report", metavar="FILE", help="also write the report as JSON")
    options = parser.parse_args(arguments)
    if (options.target is None) != (options.action == "verify"):
        parser.error("encode and decode take a source and a target folder, verify a source")
    if not os.path.isdir(options.source):
        parser.error(f"{options.source} is not a folder")

    from dask.distributed import Client, LocalCluster, as_completed

    started = time.monotonic()
    settings = {"mode": options.mode, "threads": options.threads, "replace": options.replace}
    work = [(options.action, source, output, settings)
            for source, output in jobs(options.action, options.source, options.target)]
    def run_all(client):
        lines = []
        with client:
            for future in as_completed(client.map(run, work, pure=False)):
                try:
                    lines.append(future.result())
                except Exception as error:  # the task itself failed: a worker died, ...
                    lines.append({"input": None, "output": None, "status": "failed",
                                  "reason": f"{type(error).__name__}: {error}", "bytes_in": 0,
                                  "bytes_out": 0})
        return lines

    if options.scheduler:
        lines = run_all(Client(options.scheduler))
    else:
        with LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster:
            lines = run_all(Client(cluster))
    lines.sort(key=lambda line: line["input"] or "")
    done = [line for line in lines if line["status"] != "failed"]
    report = {"action": options.action, "source": options.source, "target": options.target,
              "scheduler": options.scheduler or f"local cluster of {options.workers} workers",
              "files": len(lines), "seconds": round(time.monotonic() - started, 3),
              "bytes_in": sum(line["bytes_in"] for line in done),
              "bytes_out": sum(line["bytes_out"] for line in done),
              **{status: sum(line["status"] == status for line in lines)
                 for status in ("written", "skipped", "intact", "failed")},
              "failures": [{"input": line["input"], "reason": line["reason"]}
                           for line in lines if line["status"] == "failed"],
              "results": lines}
    for failure in report["failures"]:
        named = str(failure["reason"]).startswith(str(failure["input"]))  # a TorvaError's path
        print(f"failed: {'' if named else str(failure['input']) + ': '}{failure['reason']}")
    print(summary(report))
    if options.report:
        # The report, too, appears whole: written beside its name, then renamed.
        path = os.path.abspath(options.report)
        with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path), delete=False,
                                         prefix="." + os.path.basename(path) + ".",
                                         suffix=".part") as f:
            f.write(json.dumps(report, indent=1) + "\n")
        os.replace(f.name, path)
    return 1 if report["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
