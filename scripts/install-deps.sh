#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(
  cmake g++ make pkg-config binutils clang libclang-rt-14-dev clang-tidy clang-format
  libpng-dev libjpeg-dev libimagequant-dev libcli11-dev libsdl2-dev libx11-dev
  libtomlplusplus-dev nlohmann-json3-dev libsimdjson-dev libssl-dev
  libcpp-httplib-dev libboost-dev libsqlite3-dev libpqxx-dev libzip-dev libarchive-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine shellcheck python3 python3-psycopg2 python3-numpy
  libavcodec-dev libavformat-dev libavutil-dev
  xplanet-images xvfb xdotool imagemagick
  g++-multilib dosbox
  emscripten chromium firefox-esr attr caddy
)
# Node and npm for the browser tests; a node installed otherwise serves as well.
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)
root="$(cd "$(dirname "$0")/.." && pwd)"

# The browser tests' and the lint's npm packages, exactly as package-lock.json pins them.
install_node_modules() {
  if ! cmp -s "$root/package-lock.json" "$root/node_modules/.package-lock-installed" 2>/dev/null; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$root/package-lock.json" "$root/node_modules/.package-lock-installed"
  fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  install_node_modules
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
install_node_modules
