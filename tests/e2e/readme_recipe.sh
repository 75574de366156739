#!/usr/bin/env bash
# Runs the README's Python recipe for the wavexport library as a host would:
#
#   readme_recipe.sh README ENCODER MAKE_WAV LIBRARY_FOLDER
#
# The recipe must give back the WAV file, and refuse an image above the
# limit its caller sets before any image is made.
set -euo pipefail
readme=$(realpath "$1")
encoder=$(realpath "$2")
make_wav=$(realpath "$3")
library_folder=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The code block after the marker line.
awk '/<!-- wavexport-python-recipe -->/ { found = 1; next }
     found && /^```python/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$readme" >recipe.py
[[ -s recipe.py ]] || { echo "no recipe in $readme"; exit 1; }

"$make_wav" song.wav music 3000000 --trailer=300
"$encoder" song.wav song.torva >/dev/null
# The same file announcing a RIFF size of 2 GiB.
cp song.torva huge.torva
printf '\000\377\377\177' | dd of=huge.torva bs=1 seek=12 conv=notrunc status=none

cat >check.py <<'PY'
import sys
exec(open("recipe.py").read())
with open("song.wav", "rb") as wav:
    assert read_torva("song.torva") == wav.read(), "the image differs from the WAV file"
try:
    read_torva("huge.torva", limit=1 << 30)
except ValueError:
    pass
else:
    sys.exit("an image above the limit was decoded")
print("recipe ok")
PY
LD_LIBRARY_PATH=$library_folder python3 check.py | grep -q '^recipe ok$'
