"""torva.write: what it accepts and how it maps it, and that the file
appears whole or not at all, whatever stops it."""
import array
import os
import re
import shutil
import stat
import subprocess
import sys
import textwrap

import pytest

import torva

numpy = pytest.importorskip("numpy")

RATE = 44100
FRAME = torva.FRAME_SAMPLE_FRAMES
PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def noise(frames, seed=1):
    return numpy.random.default_rng(seed).integers(-20000, 20000, (frames, 2), dtype=numpy.int16)


def written_back(tmp_path, samples, rate=RATE):
    path = str(tmp_path / "back.torva")
    torva.write(path, samples, rate)
    return torva.read(path, dtype="int16")


def run_python(script, tmp_path):
    """Runs script in a Python of its own with the package importable; returns it done."""
    environment = dict(os.environ, PYTHONPATH=PACKAGE)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], cwd=tmp_path,
                          env=environment, capture_output=True, text=True, timeout=300)


# ----- What write accepts ----------------------------------------------------

# Float values and the sample each gives: the value times 32768, rounded to
# 1/65536 and then down, clipped to 16 bits.
FLOAT_SAMPLES = [
    (1.0, 32767), (-1.0, -32768), (1.5, 32767), (-1.5, -32768), (1e30, 32767), (-1e30, -32768),
    (numpy.inf, 32767), (-numpy.inf, -32768), (0.0, 0), (-0.0, 0),
    (32767 / 32768, 32767), (-32767 / 32768, -32767), (0.99999, 32767), (-0.99999, -32768),
    (0.5 / 32768, 0), (-0.5 / 32768, -1), (1.5 / 32768, 1), (-1.5 / 32768, -2),
    (2.5 / 32768, 2), (-2.5 / 32768, -3), (32766.5 / 32768, 32766), (-32767.5 / 32768, -32768),
    (0.5, 16384), (-0.5, -16384), (-16000.25 / 32768, -16001), (16000.75 / 32768, 16000),
    (1e-10, 0), (-1e-10, 0), (-1e-6, -1), (27936.999997845 / 32768, 27937),
    (-6148.000006921 / 32768, -6148), (-2.0 ** -32, 0), (-3 * 2.0 ** -32, -1),
]


def float_table(dtype):
    values = numpy.array([value for value, _ in FLOAT_SAMPLES], dtype=dtype)
    # Enough sample frames for the encoder's 1 KiB least: the table, then silence.
    samples = numpy.zeros((300, 2), dtype=dtype)
    samples[:len(values), 0] = values
    samples[:len(values), 1] = -values
    return samples


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_floats_are_mapped_onto_16_bits(tmp_path, dtype):
    samples = float_table(dtype)
    back, _ = written_back(tmp_path, samples)
    count = len(FLOAT_SAMPLES)
    expected = [sample for _, sample in FLOAT_SAMPLES]
    if dtype == "float32":  # values that float32 rounds onto a whole step
        expected[FLOAT_SAMPLES.index((-6148.000006921 / 32768, -6148))] = -6148
    assert back[:count, 0].tolist() == expected
    assert not back[count:].any()


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_floats_are_mapped_as_soundfile_maps_them(tmp_path, dtype):
    soundfile = pytest.importorskip("soundfile")
    generator = numpy.random.default_rng(7)
    samples = numpy.concatenate([float_table(dtype),
                                 generator.uniform(-1.1, 1.1, (20000, 2)).astype(dtype)])
    wav = str(tmp_path / "soundfile.wav")
    soundfile.write(wav, samples, RATE, subtype="PCM_16")
    theirs, _ = soundfile.read(wav, dtype="int16")
    ours, _ = written_back(tmp_path, samples)
    assert numpy.array_equal(ours, theirs)


# int32 samples are 32-bit full scale (soundfile's meaning, and what read
# gives for dtype="int32"): their top 16 bits are stored.
@pytest.mark.parametrize("make", [
    lambda values: values.astype(numpy.int32) << 16,
    lambda values: values.astype(numpy.int64),
    lambda values: values.tolist(),
    lambda values: array.array("h", values.reshape(-1).tolist()),
    lambda values: array.array("q", values.reshape(-1).tolist()),
    lambda values: array.array("i", (values.astype(numpy.int32) << 16).reshape(-1).tolist()),
], ids=["int32", "int64", "list of pairs", "array h", "array q", "array i"])
def test_integers_that_fit_are_stored_as_they_are(tmp_path, make):
    samples = noise(5000)
    samples[:2] = [[32767, -32768], [-32768, 32767]]
    back, _ = written_back(tmp_path, make(samples))
    assert numpy.array_equal(back, samples)


@pytest.mark.parametrize("samples, message", [
    (numpy.full((400, 2), 7 << 16, numpy.int32) + numpy.eye(400, 2, -9, numpy.int32),
     "samples[9, 0] is 458753, whose low 16 bits are not 0"),
    (numpy.full((400, 2), 100, numpy.int32), "samples[0, 0] is 100, whose low 16 bits"),
    (numpy.full((400, 2), -32769, numpy.int64), "samples[0, 0] is -32769, which does not fit"),
    (array.array("i", [0] * 17 + [-40000] + [0] * 782), "samples[17] is -40000, whose low"),
    (array.array("q", [0] * 17 + [-40000] + [0] * 782), "samples[17] is -40000, which does"),
    (numpy.full((400, 2), numpy.nan), "samples[0, 0] is not a number"),
], ids=["int32 low bits", "int32 16-bit values", "int64", "array i", "array q", "nan"])
def test_values_out_of_range_are_refused_by_index(tmp_path, samples, message):
    path = tmp_path / "out.torva"
    with pytest.raises(ValueError, match=re.escape(message)):
        torva.write(str(path), samples, RATE)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("samples, error", [
    (numpy.zeros(441000, numpy.int16), ValueError),  # one channel, as a flat array
    (numpy.zeros((4000, 1), numpy.int16), ValueError),
    (numpy.zeros((4000, 3), numpy.int16), ValueError),
    (numpy.zeros((2, 4000, 2), numpy.int16), ValueError),
    ([0] * 8000, ValueError),  # a flat list: one channel or interleaved?
    (array.array("h", [0] * 8001), ValueError),
    (numpy.zeros((4000, 2), numpy.uint8), TypeError),
    (numpy.zeros((4000, 2), numpy.uint16), TypeError),
    (numpy.zeros((4000, 2), numpy.float16), TypeError),
    (numpy.zeros((4000, 2), bool), TypeError),
    (array.array("d", [0.0] * 8000), TypeError),
])
def test_anything_but_two_channels_of_samples_is_refused(tmp_path, samples, error):
    with pytest.raises(error):
        torva.write(str(tmp_path / "out.torva"), samples, RATE)
    assert os.listdir(tmp_path) == []


def test_without_numpy_samples_are_an_array(tmp_path, monkeypatch):
    monkeypatch.setattr(torva, "_numpy", None)
    with pytest.raises(TypeError):
        torva.write(str(tmp_path / "out.torva"), [0] * 8000, RATE)
    with pytest.raises(ValueError, match=r"samples\[3\] is 32768"):
        torva.write(str(tmp_path / "out.torva"), array.array("l", [0, 0, 0, 32768] * 2000),
                    RATE)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("rate, stored", [
    (44100, 44100), (44100.0, 44100), (numpy.int32(48000), 48000),
    (numpy.float64(96000.0), 96000), (1, 1), (2 ** 30 - 1, 2 ** 30 - 1),
])
def test_a_whole_rate_is_stored(tmp_path, rate, stored):
    path = str(tmp_path / "out.torva")
    torva.write(path, noise(2000), rate)
    assert torva.info(path).samplerate == stored


@pytest.mark.parametrize("rate, error", [
    (44100.5, ValueError), (0, ValueError), (-1, ValueError), (-44100.0, ValueError),
    (2 ** 30, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),
    (True, TypeError), ("44100", TypeError), (None, TypeError),
])
def test_other_rates_are_refused(tmp_path, rate, error):
    with pytest.raises(error):
        torva.write(str(tmp_path / "out.torva"), noise(2000), rate)
    assert os.listdir(tmp_path) == []


# ----- Whole or not at all ---------------------------------------------------

OLD = b"the old file, which must stay as it was"


@pytest.fixture
def old_file(tmp_path):
    path = tmp_path / "song.torva"
    path.write_bytes(OLD)
    return path


def fill_the_disk_with_a_write(folder, old):
    """TorvaError of a 3-frame write that fails as a full disk makes it
    (a tmpfs of 256 KiB: ENOSPC)."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        pytest.skip("mounting a tmpfs needs root")
    disk = folder / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(disk)],
                      capture_output=True).returncode != 0:
        pytest.skip("a tmpfs cannot be mounted here")
    try:
        (disk / old.name).write_bytes(OLD)
        with pytest.raises(torva.TorvaError) as error:
            torva.write(str(disk / old.name), noise(3 * FRAME), RATE)
        return error.value.code, sorted(os.listdir(disk)), (disk / old.name).read_bytes()
    finally:
        subprocess.run(["umount", str(disk)], check=True)


def limit_the_file_size_for_a_write(folder, old):
    """The same with the process's file size limit at 256 KiB (RLIMIT_FSIZE:
    EFBIG, as Python ignores SIGXFSZ)."""
    done = run_python(f"""
        import resource, sys, numpy, torva
        resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, resource.RLIM_INFINITY))
        samples = numpy.random.default_rng(1).integers(-20000, 20000, ({3 * FRAME}, 2),
                                                       dtype=numpy.int16)
        try:
            torva.write({str(old)!r}, samples, {RATE})
        except torva.TorvaError as error:
            print(error.code)
        """, folder)
    assert done.returncode == 0, done.stderr
    return int(done.stdout), sorted(os.listdir(folder)), old.read_bytes()


@pytest.mark.parametrize("fail", [fill_the_disk_with_a_write, limit_the_file_size_for_a_write])
def test_a_full_disk_leaves_the_old_file_and_nothing_else(tmp_path, old_file, fail):
    code, names, kept = fail(tmp_path, old_file)
    assert code == torva.ERROR_WRITE
    assert [name for name in names if name != "disk"] == [old_file.name]
    assert kept == OLD


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_a_new_file_follows_the_umask_which_is_never_changed(tmp_path, monkeypatch, umask, mode):
    def refuse(mask):
        raise AssertionError("the umask is process-wide: the package must leave it alone")

    before = os.umask(umask)
    try:
        monkeypatch.setattr(os, "umask", refuse)
        torva.write(str(tmp_path / "new.torva"), noise(2000), RATE)
    finally:
        monkeypatch.undo()
        os.umask(before)
    assert stat.S_IMODE(os.stat(tmp_path / "new.torva").st_mode) == mode


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o444])
def test_replacing_keeps_the_permission_bits(old_file, mode):
    os.chmod(old_file, mode)
    torva.write(str(old_file), noise(2000), RATE)
    assert stat.S_IMODE(os.stat(old_file).st_mode) == mode
    back, _ = torva.read(str(old_file), dtype="int16")
    assert numpy.array_equal(back, noise(2000))


def test_replace_false_refuses_a_name_that_is_taken(tmp_path, old_file):
    with pytest.raises(torva.TorvaError) as error:
        torva.write(str(old_file), noise(2000), RATE, replace=False)
    assert error.value.code == torva.ERROR_EXISTS
    assert os.listdir(tmp_path) == [old_file.name] and old_file.read_bytes() == OLD
    fresh = tmp_path / "fresh.torva"
    torva.write(str(fresh), noise(2000), RATE, replace=False)
    assert numpy.array_equal(torva.read(str(fresh), dtype="int16")[0], noise(2000))


def test_ctrl_c_stops_the_write_and_leaves_nothing(tmp_path, old_file):
    # A Ctrl-C (SIGINT) as soon as the temporary file stands in the folder,
    # with many frames still to code.
    done = run_python(f"""
        import os, signal, threading, time, numpy, torva
        samples = numpy.random.default_rng(1).integers(-20000, 20000, ({40 * FRAME}, 2),
                                                       dtype=numpy.int16)

        def interrupt():
            while not any(name.endswith(".part") for name in os.listdir(".")):
                time.sleep(0.001)
            os.kill(os.getpid(), signal.SIGINT)

        threading.Thread(target=interrupt, daemon=True).start()
        try:
            torva.write({str(old_file)!r}, samples, {RATE}, mode="best2")
            print("written")
        except KeyboardInterrupt:
            print("interrupted")
        """, tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "interrupted\n", "")
    assert os.listdir(tmp_path) == [old_file.name] and old_file.read_bytes() == OLD


def test_an_exception_in_a_callback_is_raised_after_the_call(tmp_path, monkeypatch, capfd):
    path = str(tmp_path / "song.torva")
    torva.write(path, noise(2 * FRAME), RATE)
    data = bytearray(open(path, "rb").read())
    data[100] ^= 0x5A  # inside frame 0's coding: verify reports it
    open(path, "wb").write(data)

    def interrupted(damage):
        raise KeyboardInterrupt

    monkeypatch.setattr(torva, "_damage_of", interrupted)
    with pytest.raises(KeyboardInterrupt):
        torva.verify(path)
    assert "Exception ignored" not in capfd.readouterr().err
