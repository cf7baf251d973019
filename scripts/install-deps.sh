#!/usr/bin/env bash
# Installs every Debian 12 package that Tarnwick needs to build, test and run.
# Quick when everything is present: apt runs only for missing packages.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth gdal-bin python3-pil python3-meshio python3-numpy
  # utilities
  libeasyloggingpp-dev libbackward-cpp-dev libdw-dev nlohmann-json3-dev zenity
  # geometry
  libeigen3-dev libnanoflann-dev libflann-dev libann-dev libtet1.5-dev libcgal-dev libgmp-dev libmpfr-dev
  libglu1-mesa-dev libstb-dev libjpeg62-turbo-dev libpng-dev
  # coordinate reference systems: PROJ with its EPSG database
  libproj-dev proj-data
  # GeoTIFF keys read as GDAL reads them; GDAL's Python bindings read exported rasters back in the tests
  libgeotiff-dev python3-gdal
  # large sparse systems: CHOLMOD's supernodal Cholesky over OpenBLAS (its OpenMP build)
  libsuitesparse-dev libopenblas0-openmp
  # OpenGL (Mesa's software driver under Xvfb for the tests), shader checks
  libglew-dev libglfw3-dev libx11-dev libgl1-mesa-dri mesa-utils glslang-tools
  # application
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  # resources and test tools
  fonts-roboto-unhinted fonts-dancingscript fonts-dejavu-core imagemagick locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the tests run under: de_DE.UTF-8 writes numbers with a decimal comma.
for loc in de_DE.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qix "$(echo "$loc" | sed 's/UTF-8/utf8/')"; then
    echo "Generating locale: $loc"
    "${sudo_cmd[@]}" sed -i "s/^# *\($loc UTF-8\)/\1/" /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen
  fi
done
