#!/bin/sh
# Installs the Debian packages that building, running and testing dorvu need.
# As root it runs apt-get itself; otherwise it prints the command to run.
set -eu

packages="cmake make g++ pkg-config \
liboscpack-dev portaudio19-dev libaudiofile-dev \
googletest libgtest-dev libbenchmark-dev \
python3 python3-numpy sox liblo-tools \
clang libclang-rt-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "dorvu needs these Debian packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root:  apt-get update && apt-get install -y --no-install-recommends$missing"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
