import sys

import torva

path, copy = sys.argv[1], sys.argv[2]
info = torva.info(path)
print(f"{info.samplerate} Hz, {info.frames} sample frames, "
      f"{info.duration:.1f} s, {info.mode} mode")

# One second from the middle, as float64 from -1 to 1: only the frames
# that hold it are decoded.
data, samplerate = torva.read(path, frames=info.samplerate, start=info.frames // 2)
print(f"middle second: {len(data)} sample frames, peak {abs(data).max():.3f}")

# The whole file in blocks of a tenth of a second (float32 this time).
blocks = torva.blocks(path, blocksize=samplerate // 10, dtype="float32")
print(f"loudest block: peak {max(abs(block).max() for block in blocks):.3f}")

# That second as a file of its own (Fast mode), checked frame by frame.
torva.write(copy, data, samplerate, mode="fast")
damage = torva.verify(copy)
print("intact" if not damage else "\n".join(d.line for d in damage))
