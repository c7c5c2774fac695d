#!/usr/bin/env bash
# Core and window apart: the window's code lives in src/app/ and in the ui/
# folder of a subsystem; everything else under src/ (the core, the platform
# services, merrowby-cli) includes no Qt header and no header from a window
# folder, and merrowby-cli links no Qt library. The file operations that only
# look, and the dry run built on them, call nothing that writes.
# Usage: layering_check.sh SOURCE_ROOT MERROWBY_CLI
set -uo pipefail
root="$1"
cli="$(realpath "$2")"
cd "$root/src" || exit 2

is_window_folder() {
    case "$1" in
        app | app/* | */ui | */ui/*) return 0 ;;
    esac
    return 1
}

faults=0
while IFS= read -r file; do
    folder="$(dirname "$file")"
    is_window_folder "$folder" && continue
    while IFS= read -r line; do
        header="${line#*:}"
        if [[ "$header" =~ \#include\ *\<Q ]]; then
            echo "src/$file includes a Qt header: ${header}"
            faults=$((faults + 1))
        elif [[ "$header" =~ \#include\ *\"([^\"]+)\" ]]; then
            included="${BASH_REMATCH[1]}"
            if is_window_folder "$(dirname "$included")"; then
                echo "src/$file includes window code: $included"
                faults=$((faults + 1))
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' | sort)

# System calls that write, called (a name before "(") or flags that open for
# writing; comments are left out.
writes='(^|[^A-Za-z0-9_.>])(mkdirat|mkdir|unlinkat|unlink|renameat2?|rename|linkat|link|symlinkat|fchmod|fchmodat|fchown|fchownat|futimens|utimensat|fsync|fdatasync|flock|ftruncate|truncate|write|pwrite|copy_file_range|sendfile|remove|rmdir)[[:space:]]*\(|\b(O_CREAT|O_WRONLY|O_RDWR|O_TMPFILE)\b'
for file in platform/PosixFileLook.cpp cli/DryRunFileLayer.cpp; do
    if sed 's#//.*##' "$file" | grep -nE "$writes"; then
        echo "src/$file calls what writes"
        faults=$((faults + 1))
    fi
done

if ! needed="$(readelf -d "$cli")"; then
    echo "cannot read $cli"
    exit 2
fi
if grep -i 'NEEDED.*libQt' <<<"$needed"; then
    echo "merrowby-cli links Qt"
    faults=$((faults + 1))
fi

if [ "$faults" -gt 0 ]; then
    echo "$faults layering faults"
    exit 1
fi
echo "core and window apart"
