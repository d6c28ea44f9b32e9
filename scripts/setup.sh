#!/usr/bin/env bash
# Installs what the build and the tests need. Fast and silent when everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/scripts/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
# The machine image brings Node.js; fall back to Debian's when it does not.
if [ -f "$here/ui/package.json" ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  # One line per step: a first install takes about ten minutes and would otherwise look stuck.
  echo "setup: ${#missing[@]} of ${#wanted[@]} Debian packages missing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "setup: apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
  echo "setup: apt-get install (with dependencies; a first install takes about 10 minutes)"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: Debian packages installed"
fi

# The window checks run the program in a Chinese locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: making the zh_CN.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i zh_CN -c -f UTF-8 zh_CN.UTF-8
fi

# Interface modules: reinstall only when the lock file changed since the last install.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.quirlo-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/ui/package-lock.json" "$stamp"; then
    echo "setup: npm ci in ui/"
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/ui/package-lock.json" "$stamp"
    echo "setup: interface modules installed"
  fi
fi
