#!/usr/bin/env bash
# Installs what a command needs. Fast and silent when everything is present.
#   scripts/setup.sh run          what building and running the program need (`make`, `make run`)
#   scripts/setup.sh build-tests  what building the program and its test trees needs
#   scripts/setup.sh test         all that, and the programs the tests and benchmarks run
#   scripts/setup.sh --list run|build-tests|test   print the Debian packages, install nothing
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

list_only=false
if [ "${1:-}" = "--list" ]; then
  list_only=true
  shift
fi
purpose=${1:-test}
case "$purpose" in
  run) lists=(packages-run.txt packages-run-time.txt) ;;
  build-tests) lists=(packages-run.txt packages-test.txt) ;;
  test) lists=(packages-run.txt packages-run-time.txt packages-test.txt packages-tools.txt) ;;
  *)
    echo "setup: unknown purpose '$purpose' (run, build-tests or test)" >&2
    exit 2
    ;;
esac

mapfile -t wanted < <(for list in "${lists[@]}"; do grep -v -E '^\s*(#|$)' "$here/scripts/$list"; done)
if $list_only; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# `make test` installs the test tools while its tree builds, so two set-ups can overlap (`make -j
# test bench`): one waits for the other rather than meet apt-get's lock or a half-done npm ci.
exec 9>"$here/.setup-lock"
flock 9

# apt-get's status lines ("dlstatus:N:PERCENT:TEXT", "pmstatus:PACKAGE:PERCENT:TEXT") arrive mixed
# with dpkg's own output: one line is printed for each tenth of the download and of the install,
# naming what apt-get is doing then, so a long first install shows what it installs as it goes.
show_apt_progress() {
  awk '
    match($0, /(dl|pm)status:.*/) {
      n = split(substr($0, RSTART), field, ":")
      kind = field[1]
      # A package name may carry ":arch": the percent is the first number after the second field.
      for (i = 3; i <= n && field[i] !~ /^[0-9]+(\.[0-9]+)?$/; i++) {}
      if (i > n) next
      text = field[i + 1]
      for (j = i + 2; j <= n; j++) text = text ":" field[j]
      step = int(field[i] / 10)
      if (kind in shown && step <= shown[kind]) next
      shown[kind] = step
      printf "setup: %s %d%%: %s\n", kind == "dlstatus" ? "downloading" : "installing", field[i], text
      fflush()
    }'
}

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
  # One line per step: a first install takes minutes and would otherwise look stuck.
  echo "setup: ${#missing[@]} of ${#wanted[@]} Debian packages missing for '$purpose': ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "setup: apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
  case "$purpose" in
    run) echo "setup: apt-get install (with dependencies; a first install takes 2 to 8 minutes)" ;;
    build-tests) echo "setup: apt-get install (with dependencies; a first install takes under a minute)" ;;
    *) echo "setup: apt-get install (with dependencies; a first install takes 4 to 11 minutes)" ;;
  esac
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -o APT::Status-Fd=1 \
    "${missing[@]}" | show_apt_progress
  echo "setup: Debian packages installed"
fi

# The window checks run the program in a Chinese locale.
if [ "$purpose" = test ] && ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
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
