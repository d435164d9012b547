#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and nothing that is already there.
#   scripts/install-deps.sh build    compilers, CMake, Ninja, Python and GoogleTest (the host build
#                                    configures its tests): enough to build the text-mode programs
#   scripts/install-deps.sh window   and Qt 6, for the windowed programs
#   scripts/install-deps.sh windows  and mingw-w64 and Wine, for the Windows programs
#   scripts/install-deps.sh dos      and the 32-bit C headers g++ -m16 reads, DOSBox (dos and dpmi), and
#                                    Xvfb and xdotool for the keys the DOS tests type; bochs, and
#                                    Node with npm for DOSBox-X (npm ci in tests/support/dosbox-x)
#   scripts/install-deps.sh win16    and the 32-bit C headers, mingw-w64, Wine and Xvfb, for the
#                                    16-bit Windows programs and their tests
#   scripts/install-deps.sh package  what every preset's build needs (no emulator: the bundles are
#                                    made, not run), and the tools that make the release bundles
#                                    (mtools, zip, dpkg-dev, help2man)
#   scripts/install-deps.sh test     and everything the tests use
set -euo pipefail

build_packages=(g++ cmake ninja-build binutils python3 libgtest-dev
  libsqlite3-dev libpqxx-dev libpq-dev nlohmann-json3-dev libicu-dev
  libboost1.81-dev libssl-dev openssl)  # the second and third lines: rvarchive (openssl: its TLS test)
window_packages=(qt6-base-dev fonts-dejavu-core)
# Each platform's compilers and headers, then what runs its programs.
windows_build_packages=(g++-mingw-w64-i686)
windows_packages=("${windows_build_packages[@]}" wine wine32:i386)
dos_build_packages=(libc6-dev-i386)
dos_packages=("${dos_build_packages[@]}" dosbox xvfb xdotool bochs bochsbios vgabios bochs-term)
package_packages=(mtools zip unzip dpkg-dev help2man)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3 strace clang libclang-rt-14-dev
  xvfb xauth openbox wmctrl x11-utils xdotool imagemagick xclip python3-jsonschema
  postgresql chromium  # rvarchive's tests: a database server and a browser
  wrk  # bench/archive's keep-alive load on rvarchive's result page
  man-db  # the bundles' manual pages, read as man shows them
  lintian systemd  # the Debian packages checked, their unit verified, their system user made
  qemu-user llvm-19)  # the benchmark's exact work: instructions counted under QEMU, cycles from llvm-mca

case "${1:-test}" in
  build) wanted=("${build_packages[@]}") ;;
  window) wanted=("${build_packages[@]}" "${window_packages[@]}") ;;
  windows) wanted=("${build_packages[@]}" "${windows_packages[@]}") ;;
  dos) wanted=("${build_packages[@]}" "${dos_packages[@]}") ;;
  win16) wanted=("${build_packages[@]}" libc6-dev-i386 "${windows_packages[@]}" python3 xvfb xauth) ;;
  package) wanted=("${build_packages[@]}" "${window_packages[@]}" "${windows_build_packages[@]}"
                   "${dos_build_packages[@]}" "${package_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${window_packages[@]}" "${windows_packages[@]}" "${dos_packages[@]}"
                "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|window|windows|dos|win16|package|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node and npm, for the DOSBox-X the DOS tests run, from Debian unless a Node is there already.
dos_tests=false
[[ " ${wanted[*]} " == *" dosbox "* ]] && dos_tests=true
if $dos_tests && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
# The emulators package at the version its lock file pins, once a change of the lock file.
install_dosbox_x() {
  local runner
  runner="$(dirname "$0")/../tests/support/dosbox-x"
  if $dos_tests && ! [ "$runner/node_modules/.package-lock.json" -nt "$runner/package-lock.json" ]; then
    (cd "$runner" && npm ci --no-audit --no-fund)
  fi
}
[ ${#missing[@]} -eq 0 ] && { install_dosbox_x; exit 0; }

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
# Wine's 32-bit half comes from the i386 architecture.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi

# A fresh machine runs its own apt jobs at boot: wait for them rather than fail, saying who holds
# the lock. apt's own lock timeout covers a job that starts between the wait and the install.
lock_wait_seconds=${RV_APT_LOCK_WAIT_SECONDS:-1800}
lock_files=${RV_APT_LOCK_FILES:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}
# The process that holds one of the package manager's locks, as "PID (NAME) holds FILE", or nothing.
package_manager_lock_holder() {
  local file inode pid
  for file in $lock_files; do
    inode=$(stat -c %i "$file" 2>/dev/null) || continue
    pid=$(awk -v inode="$inode" '{ split($6, id, ":"); if (id[3] == inode) { print $5; exit } }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo '?')) holds $file"
      return
    fi
  done
}
waited=0
while holder=$(package_manager_lock_holder) && [ -n "$holder" ]; do
  if [ "$waited" -ge "$lock_wait_seconds" ]; then
    echo "The package manager is still busy after $waited s: $holder" >&2
    exit 1
  fi
  [ $((waited % 30)) -eq 0 ] && echo "Waiting for the package manager: $holder"
  sleep 5
  waited=$((waited + 5))
done
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait_seconds")
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
install_dosbox_x
