# Shared by the run and test scripts: installs missing Debian packages and builds the project.

# Packages the player needs to build and run.
RUN_PACKAGES=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev fonts-dejavu-core fonts-liberation2 libqt6svg6
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-pulseaudio qt6-wayland
)
# What the tests need besides: a virtual desktop (X11, and a Wayland compositor with the
# accessibility bus that drives programs there), a sound server, and tools to make and hear audio;
# a session bus with clients to call the player over it; the desktop's validators of the install;
# a window manager and a screen reader with its speech server, as a blind user has them; a FUSE
# file system of the tests' own (python3-fusepy, and fuse3's fusermount3) for slow and stuck disks.
TEST_PACKAGES=(
    libgtest-dev xvfb xauth x11-utils xdotool imagemagick libx11-dev
    weston dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
    openbox orca speech-dispatcher python3-speechd python3-pyatspi
    pulseaudio pulseaudio-utils sox lame ffmpeg vorbis-tools opus-tools gstreamer1.0-tools python3
    dbus-bin libglib2.0-bin desktop-file-utils appstream playerctl python3-xlib qt6-base-private-dev
    python3-fusepy fuse3
)

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs those of the given packages that are missing, and nothing else.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]: configures once, then builds incrementally.
build() {
    local dir="$1"
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT_DIR" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    fi
    cmake --build "$dir" -j "$(nproc)"
}
