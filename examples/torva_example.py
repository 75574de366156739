import sys

import torva

path, copy = sys.argv[1], sys.argv[2]
info = torva.info(path)
print(f"{info.sample_rate} Hz, {info.sample_frames} sample frames, "
      f"{info.duration:.1f} s, {info.mode} mode")

# One second from the middle: only the frames that hold it are decoded.
samples, rate = torva.read(path, start=info.sample_frames // 2, frames=info.sample_rate)
print(f"middle second: {len(samples)} sample frames")

# That second as a file of its own (Fast mode), checked frame by frame.
torva.write(copy, samples, rate, mode="fast")
damage = torva.verify(copy)
print("intact" if not damage else "\n".join(d.line for d in damage))
