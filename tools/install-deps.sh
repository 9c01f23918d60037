#!/bin/sh
# Installs the Debian packages that building, running and testing dorvu need,
# and the browser test's npm packages (into tests/browser, never a browser).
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

# puppeteer-core as the lock file pins it; it never downloads a browser.
install_browser_test_packages() {
    [ -d "$here/tests/browser/node_modules/puppeteer-core" ] && return 0
    (cd "$here/tests/browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
}

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    install_browser_test_packages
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
install_browser_test_packages
