#!/usr/bin/env bash
# Installs the Debian packages that building and testing Corvanth needs and
# that this machine lacks.  As root it installs them with apt-get; otherwise
# it names them and the command to run, and fails.
#
#   install-deps.sh          what the build, the tests, the tools and the game
#                            server need (python3 runs the Python example front end)
#   install-deps.sh --ci     also what CI's extra checks need (clang, valgrind, mandoc,
#                            and the server's browser and mail tests)
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libxxhash-dev python3 librsvg2-bin libpng-dev time
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libcurl4-openssl-dev libgmime-3.0-dev)
if [ "${1:-}" = "--ci" ]; then
  packages+=(clang libclang-rt-14-dev valgrind mandoc
    chromium chromium-driver python3-selenium python3-aiosmtpd sqlite3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
