#!/usr/bin/env bash
# Builds the Debian package build-package/tunoka_<version>_amd64.deb (programs stripped, the
# dependencies found by dpkg-shlibdeps) and checks it and its desktop files with lintian,
# desktop-file-validate and appstreamcli. Ends with an error when any of them reports one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNOKA_PACKAGE_BUILD_DIR:-build-package}

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DTUNOKA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tunoka tunoka-service tunoka_panes tunoka_docs
(cd "$build" && cpack -G DEB -B "$PWD" >/dev/null)
deb=$(ls "$build"/tunoka_*_amd64.deb)
echo "package: $deb"

desktop-file-validate packaging/net.tunoka.Tunoka.desktop
appstreamcli validate --no-net "$build/packaging/net.tunoka.Tunoka.metainfo.xml"
# Errors fail the script; warnings are shown.
lintian --fail-on error --display-info "$deb"
