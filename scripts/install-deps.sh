#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need. Idempotent: packages
# already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build ccache pkg-config make git
    python3                      # the layer check of the service folders' includes
    mold                         # links the test executables several times faster than ld
    # Qt 6: core, widgets, network, print support, test (qt6-base-dev), and the modules below
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libqt6opengl6-dev            # Qt Charts needs it at configure time
    qt6-charts-dev               # sales charts
    qt6-websockets-dev           # device sync and relay sockets
    qt6-httpserver-dev           # LAN ordering server
    qt6-multimedia-dev           # order chimes
    qt6-connectivity-dev         # Bluetooth printers
    qcoro-qt6-dev                # coroutines over Qt
    qtkeychain-qt6-dev libsecret-1-0 # OS credential store
    libsqlite3-dev               # local database
    libssl-dev                   # AES-GCM, hashes, PBKDF2
    libsimdjson-dev              # record reading
    libserialport-dev            # serial printers
    libqrencode-dev              # QR codes
    libcups2-dev                 # spooler printing
    cups cups-client             # lp and lpstat, and a local scheduler for the printing tests
    libcsv-dev                   # CSV import
    liborcus-dev libixion-dev    # XLSX import
    libxlsxwriter-dev            # sample sheet export
    libzip-dev                   # declared unpacked size of an imported workbook
    libpoppler-cpp-dev           # opening an imported PDF before it is uploaded
    libgtest-dev libgmock-dev    # tests
    librapidcheck-dev            # the property test of the order merge
    libbenchmark-dev             # benchmarks
    nginx                        # the LAN menu benchmark's floor: one worker serving the same menu
    xvfb xauth                   # running the window without a display
    poppler-utils                # checking PDFs in tests
    faketime libfaketime         # a till whose clock runs behind, in the two-till tests
    zbar-tools                   # reading the QR codes of printed table sheets in tests
    fontconfig fonts-dejavu-core # a system font for text when a shipped family is missing
)

# One query for every package: the ones installed are listed with "install ok installed".
declare -A installed=()
while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
# No package starts a service of its own while it is installed (nginx would listen on every
# address): the benchmarks start what they need, on 127.0.0.1.
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod +x /usr/sbin/policy-rc.d
    trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
