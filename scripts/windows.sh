#!/usr/bin/env bash
# Cross-builds stageview for 64-bit Windows on Debian with mingw-w64.
#   scripts/windows.sh deps     installs the tools with apt and builds the libraries, static, from
#                               Debian's source packages into a cache; prints the cache's prefix
#   scripts/windows.sh build    configures build-windows/ and builds stageview.exe and stagetool.exe
#                               at its top, with the title's face beside them
#   scripts/windows.sh package  makes build-windows/stageview-VERSION-win64.zip and .exe (installer)
#   scripts/windows.sh          all three
# BUILD_DIR names another build folder than build-windows/.
# The libraries are built once per set of versions into
# ${STAGEVIEW_WINDOWS_DEPS:-$HOME/.cache/stageview/windows-deps}/<key>/.
# To get the source packages it adds a deb-src entry of its own,
# /etc/apt/sources.list.d/stageview-windows-src.sources (the URIs and suites of debian.sources).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  cmake ninja-build pkg-config dpkg-dev nlohmann-json3-dev
  wine64 nsis zip unzip xdotool fonts-ipafont-gothic
)
# The source packages, pinned to versions the archive serves (a security
# pocket's newer file has answered 404 before).
sources=(
  libsdl2=2.26.5+dfsg-1
  libpng1.6=1.6.39-2+deb12u5
  freetype=2.12.1+dfsg-5+deb12u4
  libsdl2-ttf=2.20.1+dfsg-2
  libzstd=1.5.4+dfsg2-5
  tinyxml2=9.0.0+dfsg-3.1
  googletest=1.12.1-0.2
)
# Raised whenever the way the libraries are built changes, so the cache key changes with it.
recipe=3
src_list=/etc/apt/sources.list.d/stageview-windows-src.sources
toolchain=$root/cmake/mingw-w64-x86_64.cmake

say() { echo "windows.sh: $*" >&2; }
die() {
  say "$*"
  exit 1
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_tools() {
  local missing=() p
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Only our own file is written, and only its lists are fetched: the rest of
# the system's apt set-up stays as it is.
add_source_entry() {
  [ -f "$src_list" ] && return
  say "adding $src_list"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$src_list.new" >/dev/null
  as_root mv "$src_list.new" "$src_list"
  as_root apt-get update -qq -o Dir::Etc::sourcelist="$src_list" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=0
}

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# Everything that changes the built libraries: the source versions, the
# compiler, the Windows headers and zlib, the copied JSON headers, the recipe.
dependency_versions() {
  printf '%s\n' "${sources[@]}"
  local p
  for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev nlohmann-json3-dev; do
    echo "$p=$(installed_version "$p")"
  done
  echo "recipe=$recipe"
}

cache_dir() { echo "${STAGEVIEW_WINDOWS_DEPS:-$HOME/.cache/stageview/windows-deps}"; }
cache_key() { dependency_versions | sha256sum | cut -c1-16; }

# Runs a dependency's configure and build, its output kept in a log that is
# shown only when the step fails.
run_logged() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    die "failed: $*"
  fi
}

# At -O2, as Debian builds these libraries, not CMake's -O3 for Release:
# less to compile on a fresh machine, where the test command builds them.
cmake_dependency() {
  local name=$1 source=$2
  shift 2
  local build=$scratch/build/$name log=$scratch/log/$name.log start=$SECONDS configured
  run_logged "$log" cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSTAGEVIEW_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  configured=$SECONDS
  run_logged "$log" cmake --build "$build" -j"$(nproc)"
  run_logged "$log" cmake --install "$build"
  say "$name: configure $((configured - start)) s, build and install $((SECONDS - configured)) s"
}

# SDL with only what the viewer and its tests use: video through the window
# surface, events, timers, the pad (joystick, game controller, HIDAPI and
# its virtual joystick); no renderer (the kit draws into the window's
# surface itself), audio, haptics, sensors, OpenGL, Direct3D or Vulkan.
build_sdl() {
  cmake_dependency SDL2 "$scratch/src/libsdl2-2.26.5+dfsg" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_CCACHE=OFF -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF \
    -DSDL_MISC=OFF -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=OFF
}

# SDL takes longest, and its configure step runs on one core: the other
# libraries are built beside it, and SDL_ttf, which needs both SDL and
# FreeType, after them.
build_libraries() {
  build_sdl &
  local sdl=$!
  # On a failure here the scratch folder goes once SDL's build is done with it.
  trap 'wait; rm -rf "$scratch"' EXIT
  local zlib=(-DZLIB_USE_STATIC_LIBS=ON)
  cmake_dependency libpng "$scratch/src/libpng1.6-1.6.39" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  cmake_dependency freetype "$scratch/src/freetype-2.12.1+dfsg" "${zlib[@]}" -DFT_REQUIRE_ZLIB=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  # Tiled writes only the current zstd format, and import reads one layer
  # at a time: no decoders of the formats before 0.8, no worker threads.
  cmake_dependency zstd "$scratch/src/libzstd-1.5.4+dfsg2/build/cmake" -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=OFF
  cmake_dependency tinyxml2 "$scratch/src/tinyxml2-9.0.0+dfsg" -Dtinyxml2_BUILD_TESTING=OFF
  cmake_dependency googletest "$scratch/src/googletest-1.12.1" -DBUILD_GMOCK=OFF
  # Headers only: the host's copy is the same for every target.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  wait "$sdl" || exit 1
  trap 'rm -rf "$scratch"' EXIT
  cmake_dependency SDL2_ttf "$scratch/src/libsdl2-ttf-2.20.1+dfsg" -DSDL2TTF_SAMPLES=OFF \
    -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
}

# The libraries were installed into the scratch prefix; their .pc and CMake
# files name it, so they are pointed at the cache's folder before the move.
relocate_prefix() {
  local final=$1
  grep -rlIF -- "$prefix" "$prefix" | while read -r file; do
    sed -i "s|$prefix|$final|g" "$file"
  done
}

build_dependencies() {
  local cache key final
  cache=$(cache_dir)
  key=$(cache_key)
  final=$cache/$key
  if [ -d "$final" ]; then
    echo "$final"
    return
  fi
  mkdir -p "$cache"
  # One build at a time; a second run waits and then finds the first one's result.
  exec 9>"$cache/.lock"
  flock 9
  if [ -d "$final" ]; then
    echo "$final"
    return
  fi
  # Holding the lock, any scratch folder left is one of a run that was killed.
  rm -rf "$cache"/.scratch-*
  scratch=$cache/.scratch-$key
  prefix=$scratch/prefix
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src" "$scratch/log" "$prefix"
  say "fetching ${sources[*]}"
  # As root, apt would hand the download to its own user, who cannot write here.
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  (cd "$scratch/src" && run_logged "$scratch/log/source.log" apt-get source "${sandbox[@]}" "${sources[@]}")
  build_libraries
  dependency_versions >"$prefix/versions.txt"
  relocate_prefix "$final"
  mv "$prefix" "$final"
  rm -rf "$scratch"
  trap - EXIT
  echo "$final"
}

deps() {
  install_tools
  add_source_entry
  build_dependencies
}

build_dir=$(realpath -m "${BUILD_DIR:-build-windows}")

# A build folder configured against another prefix (the libraries' versions
# changed) starts again: its cached find results name the old one.
configure() {
  local prefix=$1 cache=$build_dir/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -qxF "STAGEVIEW_WINDOWS_PREFIX:PATH=$prefix" "$cache"; then
    rm -rf "$cache" "$build_dir/CMakeFiles"
  fi
  [ -f "$cache" ] && return
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSTAGEVIEW_WINDOWS_PREFIX:PATH="$prefix" -DSTAGEVIEW_WERROR=ON >/dev/null
}

build() {
  local prefix
  prefix=$(deps | tail -n 1)
  configure "$prefix"
  cmake --build "$build_dir" -j"$(nproc)" --target stageview stagetool
  ls "$build_dir/stageview.exe" "$build_dir/stagetool.exe"
}

package() {
  [ -f "$build_dir/CMakeCache.txt" ] || die "$build_dir is not configured: run scripts/windows.sh build first"
  cmake --build "$build_dir" -j"$(nproc)" --target stageview stagetool stage_tileset
  rm -f "$build_dir"/stageview-*-win64.zip "$build_dir"/stageview-*-win64.exe
  (cd "$build_dir" && cpack >/dev/null)
  ls "$build_dir"/stageview-*-win64.zip "$build_dir"/stageview-*-win64.exe
}

case "${1:-all}" in
  deps) deps ;;
  build) build ;;
  package) package ;;
  all)
    build
    package
    ;;
  *) die "usage: scripts/windows.sh [deps|build|package]" ;;
esac
