#!/bin/sh
# Usage: check_versions.sh SOURCE_DIR VERSION
# The project's version is CMake's; what the build does not make from it
# (the Python package's metadata and module) must say the same.
set -eu
cd "$1"
status=0
check() {
    if [ "$2" != "$3" ]; then
        echo "$1 says $2, the project $3"
        status=1
    fi
}
check python/pyproject.toml "$(sed -n 's/^version = "\(.*\)"$/\1/p' python/pyproject.toml)" "$2"
check python/torva/__init__.py "$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' python/torva/__init__.py)" "$2"
exit $status
