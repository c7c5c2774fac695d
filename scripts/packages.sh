# Sourced by the other scripts: installs the Debian packages named, only those
# that are missing, with one apt-get update before the first install.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# libgpod-dev: the tests write iPod databases with it (the program reads them itself).
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libicu-dev libxxhash-dev libsqlite3-dev zlib1g-dev libgpod-dev qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-ipafont-gothic)
# Fonts for the Korean, Chinese and emoji that tags hold, beside the Japanese
# one above: what the Debian package recommends (cmake/Install.cmake), so the
# window started from the repository shows every tag as an installed one does.
FONT_PACKAGES=(fonts-noto-cjk fonts-noto-color-emoji)
# What CPack needs to work out the Debian package's dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
# python3-pyatspi, at-spi2-core and dbus-daemon: a window test reads what the
# window says through its accessibility tree.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev lame id3v2 python3-mutagen ffmpeg xvfb xauth xdotool
    python3-pyatspi at-spi2-core dbus-daemon
    "${PACKAGE_PACKAGES[@]}" desktop-file-utils appstream man-db lintian bash-completion x11-utils
    fusefat exfat-fuse ntfs-3g dosfstools exfatprogs)
