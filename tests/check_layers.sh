#!/bin/sh
# Usage: check_layers.sh SOURCE_DIR [--graph]
# Each folder of the product may include only from its own layer and the
# layers below it:
#   common                   the leaf
#   format kit               the file layout; the entropy coders
#   codec                    blocks (format, kit)
#   container                headers, byte sources and sinks (format)
#   pipeline                 the drivers (codec, container)
#   cli library              the programs and libraries (cli's torva program
#                            uses libtorva's torva.h; the libraries no cli)
#   gst                      the plugin (library's torva.h only)
# Prints every include that points up a layer or across to a folder it may
# not use, and fails on any; with --graph, prints the include counts
# between folders instead.
set -eu
cd "$1"
rank() {
    case $1 in
    common) echo 0 ;;
    format | kit) echo 1 ;;
    codec) echo 2 ;;
    container) echo 2 ;;
    pipeline) echo 3 ;;
    cli | library) echo 4 ;;
    gst) echo 5 ;;
    *) echo 9 ;;
    esac
}
# Folders a folder of the same or a lower rank may still not use.
forbidden() {
    case "$1:$2" in
    kit:format | format:kit | container:codec | codec:container | library:cli | gst:*) return 0 ;;
    esac
    return 1
}
edges=$(for folder in common format kit codec container pipeline cli library gst; do
    [ -d "$folder" ] || continue
    grep -rhoE '#include "[a-z_]+/' "$folder" --include='*.h' --include='*.cpp' --include='*.c' |
        sed -E 's|#include "([a-z_]+)/|\1|' | sed "s|^|$folder |"
done | sort | uniq -c)
if [ "${2:-}" = "--graph" ]; then
    echo "$edges" | awk '$2 != $3 { print $2 " -> " $3 ": " $1 }'
    exit 0
fi
status=0
echo "$edges" | while read -r count from to; do
    [ "$from" = "$to" ] && continue
    if [ "$(rank "$to")" -gt "$(rank "$from")" ] || forbidden "$from" "$to"; then
        # gst may use the library's public header only.
        if [ "$from" = gst ] && [ "$to" = library ]; then
            continue
        fi
        echo "$from includes $to ($count times):"
        grep -rnE "#include \"$to/" "$from" --include='*.h' --include='*.cpp' --include='*.c'
        echo x
    fi
done | tee /tmp/check_layers.$$ | grep -v '^x$' || true
if grep -q '^x$' /tmp/check_layers.$$; then
    status=1
fi
rm -f /tmp/check_layers.$$
exit $status
