#!/bin/bash
# Installs the build into a temporary prefix and builds the application there twice, with
# pkg-config and with find_package; each must find the simulated producer beside the library.
set -eu
build="$1"; source="$2"
# A sanitizer build's library needs the application built with the same sanitizers.
extra="${3:+-fsanitize=$3}"
prefix="$(mktemp -d)"; trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix/install.log"
libdir="$(dirname "$(find "$prefix" -name 'libKelvorane.so' | head -1)")"
test -f "$libdir/norq-gentl/NORQ_GenTL.cti"
test -f "$prefix/include/norq-gentl/NorqSimControl.h"
unset NORQ_GENTL64_CTI
export LD_LIBRARY_PATH="$libdir"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# Only <prefix>/include is on the include path.
cflags=($(pkg-config --cflags kelvorane))
test "${#cflags[@]}" = 1
test "$(realpath "${cflags[0]#-I}")" = "$(realpath "$prefix/include")"
g++ -std=c++17 $extra -o "$prefix/app-pc" "$source/app.cpp" $(pkg-config --cflags --libs kelvorane) -ldl
"$prefix/app-pc"

cmake -S "$source" -B "$prefix/app-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$extra" \
  > "$prefix/configure.log"
cmake --build "$prefix/app-build" > "$prefix/build.log"
"$prefix/app-build/app"
