#!/bin/sh
# Installs the Debian packages that building, running and testing dorvu need,
# and the npm packages of the browser test (into tests/browser, never a
# browser) and of the node-osc example (into examples).
# As root it runs apt-get itself; otherwise it prints the command to run.
set -eu

packages="cmake make g++ pkg-config \
liboscpack-dev portaudio19-dev libaudiofile-dev libmysofa-dev libmysofa1 \
googletest libgtest-dev libbenchmark-dev \
python3 python3-numpy sox liblo-tools python3-liblo puredata-core \
clang libclang-rt-dev \
chromium"

# The browser test drives Chromium from Node. Any Node from 18 on will do;
# one installed another way is kept.
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"

here=$(cd "$(dirname "$0")/.." && pwd)

# Each directory's packages as its lock file pins them; puppeteer-core never
# downloads a browser.
install_npm_packages() {
    for pair in tests/browser:puppeteer-core examples:node-osc; do
        dir=${pair%%:*}
        [ -d "$here/$dir/node_modules/${pair#*:}" ] && continue
        (cd "$here/$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
    done
}

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    install_npm_packages
    exit 0
fi

echo "dorvu needs these Debian packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root:  apt-get update && apt-get install -y --no-install-recommends$missing"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
install_npm_packages
