"""examples/archive.py on a local Dask cluster of 4 workers: a generated
tree of 300 small WAV files (and a few it must refuse) encoded, every
output decoded and compared, run again (done files skipped, a stale output
kept), decoded back byte for byte and verified, with the reports checked."""
import json
import os
import subprocess
import sys
import wave

import pytest

import torva

numpy = pytest.importorskip("numpy")
pytest.importorskip("distributed")

HERE = os.path.dirname(os.path.abspath(__file__))
ARCHIVE = os.path.join(HERE, "..", "..", "examples", "archive.py")
PACKAGE = os.path.join(HERE, "..")
TRACKS = 300


def wav_file(path, samples, channels=2):
    with wave.open(str(path), "wb") as f:
        f.setnchannels(channels)
        f.setsampwidth(2)
        f.setframerate(44100)
        f.writeframes(samples.astype("<i2").tobytes())
    return path.read_bytes()


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """(root, {path: bytes} of the tracks, {path: status text} of the refused)."""
    root = tmp_path_factory.mktemp("archive") / "music"
    generator = numpy.random.default_rng(9)
    tracks = {}
    for i in range(TRACKS):
        folder = root / f"disc{i % 7}" / f"side{i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        t = numpy.arange(int(generator.integers(300, 5000)))
        tone = numpy.stack([numpy.sin(t * (0.01 + i * 1e-4)), numpy.cos(t * 0.013)], axis=1)
        samples = 8000 * tone + generator.normal(0, 50, tone.shape)
        path = folder / f"track{i:03}.wav"
        tracks[str(path)] = wav_file(path, samples)
    (root / "refused").mkdir()
    wav_file(root / "refused" / "mono.wav", numpy.zeros(2000), channels=1)
    whole = wav_file(root / "refused" / "cut.wav", numpy.ones((2000, 2)))
    (root / "refused" / "cut.wav").write_bytes(whole[:-100])
    (root / "refused" / "text.wav").write_bytes(b"not audio " * 200)
    (root / "notes.txt").write_text("not a .wav name: not an input")
    refused = {str(root / "refused" / name): torva.TorvaError(code).args[0] for name, code in [
        ("mono.wav", torva.ERROR_WAV_FORMAT), ("cut.wav", torva.ERROR_WAV_INCOMPLETE),
        ("text.wav", torva.ERROR_NOT_WAV)]}
    return root, tracks, refused


def archive(*arguments, folder):
    """Runs archive.py with a JSON report; returns (exit status, report)."""
    report = folder / "report.json"
    done = subprocess.run([sys.executable, ARCHIVE, *map(str, arguments), "--workers", "4",
                           "--report", str(report)], cwd=folder, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                              [PACKAGE] + os.environ.get("PYTHONPATH", "").split(os.pathsep))),
                          timeout=300)
    assert done.returncode in (0, 1), done.stderr
    assert report.exists(), done.stdout + done.stderr
    found = json.loads(report.read_text())
    assert done.stdout.splitlines()[-1].startswith(f"{found['files']} files: ")
    return done.returncode, found


def output_of(source, root, target, suffix):
    return str(target / os.path.relpath(source, root))[:-len(os.path.splitext(source)[1])] + \
        suffix


def test_a_tree_is_archived_checked_and_restored(tree, tmp_path):
    root, tracks, refused = tree
    archived = tmp_path / "archive"
    status, report = archive("encode", root, archived, folder=tmp_path)
    assert status == 1
    assert (report["files"], report["written"], report["failed"]) == (TRACKS + 3, TRACKS, 3)
    assert {f["input"]: f["reason"] for f in report["failures"]} == \
        {path: f"{path}: {reason}" for path, reason in refused.items()}
    outputs = {path: output_of(path, root, archived, ".torva") for path in tracks}
    for path, wav in tracks.items():
        assert torva.decode_wav(outputs[path]) == wav
    assert report["bytes_in"] == sum(map(len, tracks.values()))
    assert report["bytes_out"] == sum(map(os.path.getsize, outputs.values()))
    made = [name for _, _, names in os.walk(archived) for name in names]
    assert len(made) == TRACKS and all(name.endswith(".torva") for name in made)

    # Again: done files are skipped, a stale output is kept and reported.
    first, second = sorted(outputs.values())[:2]
    stale = open(second, "rb").read()
    open(first, "wb").write(stale)
    status, report = archive("encode", root, archived, folder=tmp_path)
    assert (status, report["skipped"], report["written"], report["failed"]) == \
        (1, TRACKS - 1, 0, 4)
    assert open(first, "rb").read() == stale
    status, report = archive("encode", root, archived, "--replace", folder=tmp_path)
    assert (report["skipped"], report["written"], report["failed"]) == (TRACKS - 1, 1, 3)

    # Back to WAV files, byte for byte; one damaged file refused, not restored.
    damaged = bytearray(open(second, "rb").read())
    damaged[60] ^= 0x5A
    open(second, "wb").write(damaged)
    restored = tmp_path / "restored"
    status, report = archive("decode", archived, restored, folder=tmp_path)
    assert (status, report["written"], [f["input"] for f in report["failures"]]) == \
        (1, TRACKS - 1, [second])
    for path, wav in tracks.items():
        back = output_of(outputs[path], archived, restored, ".wav")
        assert (open(back, "rb").read() == wav) if outputs[path] != second else \
            not os.path.exists(back)
    status, report = archive("verify", archived, folder=tmp_path)
    assert (status, report["intact"], [f["input"] for f in report["failures"]]) == \
        (1, TRACKS - 1, [second])
    assert "corruption" in report["failures"][0]["reason"]
