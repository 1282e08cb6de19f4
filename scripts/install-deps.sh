#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian packages and npm.
# Idempotent: asks apt only for packages that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

pkgs=(
  # build
  g++ cmake ninja-build pkg-config git
  # server
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev
  libutf8proc-dev libssl-dev libsecret-1-dev zlib1g-dev libbrotli-dev
  # tests: googletest, a private secret service, PDF check, browser, benchmarks
  libgtest-dev libgmock-dev dbus gnome-keyring libsecret-tools
  poppler-utils chromium ripgrep python3
  libfaketime  # reminder tests drive the server's wall clock
  syncthing  # sync tests: two devices on loopback share a vault
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth imagemagick
  fonts-noto-color-emoji  # emoji in note text and the few the interface shows
)
# Node.js and npm: the machine's own when present (a newer nodejs conflicts with Debian's npm).
if ! command -v npm >/dev/null 2>&1; then pkgs+=(nodejs npm); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Interface packages, only when the lock file says something new.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.ossel-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/ui/package-lock.json" "$stamp"; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/ui/package-lock.json" "$stamp"
  fi
fi
