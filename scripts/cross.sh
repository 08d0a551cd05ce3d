#!/usr/bin/env bash
# Builds the cross deliverables into build/cross/dist:
#   vesk-w64-bmi2.exe  64-bit Windows with BMI2 and POPCNT (a modern PC)
#   vesk-w64.exe       generic 64-bit Windows, software bit counting (an old PC)
#   vesk-w32.exe       32-bit Windows
#   vesk-arm32         32-bit ARM Linux, static (a Raspberry Pi-class board)
#   vesk-i686          32-bit x86 Linux, static: the w32 build's 32-bit code, for tests
# each with its vesk-bench, vesk-platform-check (and for Windows vesk-pipe-relay, which the
# tests run the engine through) next to it. Installs the cross compilers and emulators when
# missing, and the tablebase kit's source (apt-get source fathom), compiled per target.
# Usage: scripts/cross.sh [target...]   targets: w64-bmi2 w64 w32 arm32 i686 (default all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
out=$root/build/cross
jobs=${VESK_JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(w64-bmi2 w64 w32 arm32 i686)

apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq -o DPkg::Lock::Timeout=300
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$@"
}

# ---- tools ----
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686-posix)
command -v arm-linux-gnueabihf-g++ >/dev/null || missing+=(g++-arm-linux-gnueabihf)
command -v i686-linux-gnu-g++ >/dev/null || missing+=(g++-i686-linux-gnu)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v file >/dev/null || missing+=(file)
# Only the 64-bit wine: with wine32 installed the wine wrapper would pick the 32-bit loader,
# which this kind of machine cannot run.
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
command -v qemu-arm >/dev/null && command -v qemu-i386 >/dev/null || missing+=(qemu-user)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_install "${missing[@]}"
fi

# ---- the tablebase kit's source, outside git ----
src=$root/build/fathom-src
if ! ls "$src"/fathom-*/src/tbprobe.c >/dev/null 2>&1; then
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    . /etc/os-release
    echo "adding a deb-src line for $VERSION_CODENAME"
    cat >/etc/apt/sources.list.d/vesk-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -qq -o DPkg::Lock::Timeout=300
  fi
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get source -qq fathom 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
fi
kit=$(ls -d "$src"/fathom-*/src | head -n 1)
[ -f "$kit/tbprobe.c" ] || { echo "cross.sh: the fathom source did not unpack" >&2; exit 1; }

# ---- one target ----
build_target() {  # name toolchain arch-flags exe-suffix
  local name=$1 toolchain=$2 flags=$3 suffix=$4
  local dir=$out/$name
  local cc
  cc=$(sed -n 's/^set(CMAKE_C_COMPILER \(.*\))$/\1/p' "$root/cmake/$toolchain")
  mkdir -p "$dir/fathom" "$out/dist"
  # The kit as Debian builds it: tbprobe.c (which includes tbchess.c), no threads of its
  # own (the engine serialises its calls), its portable bit count.
  if [ ! -f "$dir/fathom/libfathom.a" ] || [ "$kit/tbprobe.c" -nt "$dir/fathom/libfathom.a" ]; then
    "$cc" -std=gnu99 -O2 -Wall -D TB_NO_THREADS -D TB_NO_HW_POP_COUNT ${flags//;/ } -I "$kit" \
      -c "$kit/tbprobe.c" -o "$dir/fathom/tbprobe.o"
    "${cc%-gcc*}-ar" rcs "$dir/fathom/libfathom.a" "$dir/fathom/tbprobe.o"
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DVESK_ARCH_FLAGS="$flags" -DVESK_NAME="vesk-$name" \
    -DFATHOM_INCLUDE="$kit" -DFATHOM_LIBRARY="$dir/fathom/libfathom.a" >/dev/null
  local extra=()
  [ "$suffix" = .exe ] && extra=(vesk-pipe-relay)
  cmake --build "$dir" -j "$jobs" --target vesk vesk-bench vesk-platform-check "${extra[@]}"
  cp "$dir/vesk-$name$suffix" "$out/dist/vesk-$name$suffix"
  for program in vesk-bench vesk-platform-check "${extra[@]}"; do
    cp "$dir/$program$suffix" "$out/dist/$program-$name$suffix"
  done
  echo "built $out/dist/vesk-$name$suffix"
}

for t in "${targets[@]}"; do
  case $t in
    w64-bmi2) build_target w64-bmi2 toolchain-w64.cmake "-mbmi2;-mpopcnt" .exe ;;
    w64) build_target w64 toolchain-w64.cmake "" .exe ;;
    w32) build_target w32 toolchain-w32.cmake "-msse2;-mfpmath=sse" .exe ;;
    arm32) build_target arm32 toolchain-arm32.cmake "" "" ;;
    i686) build_target i686 toolchain-i686-linux.cmake "-msse2;-mfpmath=sse" "" ;;
    *) echo "cross.sh: unknown target $t (w64-bmi2 w64 w32 arm32 i686)" >&2; exit 2 ;;
  esac
done
