#!/usr/bin/env bash
# Installs the Debian packages Trimwell needs to build, test and run.
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libplist-dev libicu-dev libcurl4-openssl-dev libblkid-dev
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    systemd pkexec util-linux procps e2fsprogs dosfstools
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Trimwell needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
