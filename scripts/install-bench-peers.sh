#!/usr/bin/env bash
# Installs the Debian 12 packages that only the peer benchmarks need (build with -DTAV_BUILD_PEER_BENCH=ON).
# CI does not run this script. Quick when everything is present: apt runs only for missing packages.
set -euo pipefail

packages=(
  # bench/ransac: CGAL's efficient RANSAC shape detection (header-only; also a regular dependency)
  # bench/poisson: CGAL's Poisson reconstruction
  libcgal-dev
  # bench/poisson: Open3D's Poisson reconstruction (C++ library)
  # bench/peer: Open3D, PCL and nanoflann beside the project's mesh IO, thinning, neighbourhoods, Delaunay
  libopen3d-dev libpcl-dev libnanoflann-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
