# Sourced by the tests that drive the real window under Xvfb with xdotool:
# the waits they share. $app is the window's process.

# In a sanitized build: libxkbcommon-x11 (not ours) hands strndup a length
# past the end of its buffer when the X connection opens.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
# libdbus (not ours either) keeps a buffer to the end, which the window
# reaches by a normal exit after SIGTERM.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp"

step() { echo "$(basename "$0" .sh): $*"; }
fail() { echo "$(basename "$0" .sh): FAILED: $*" >&2; exit 1; }
# Waits for a window with exactly this title and gives its id.
window() { timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
# Waits until the program shows no window but its main one (a dialog closed).
only_main() {
    for _ in $(seq 300); do
        [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -le 1 ] && return 0
        sleep 0.1
    done
    return 1
}
