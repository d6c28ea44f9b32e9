#!/usr/bin/env bash
# A first install shows what it installs as it goes, in a few lines, and fails when apt-get does.
# Runs the set-up in a scratch tree against stand-ins for dpkg-query (nothing installed), sudo and
# an apt-get that writes a long stream of status lines mixed with dpkg's output.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$root/scripts/setup.sh" "$root/scripts/packages-run.txt" "$root/scripts/packages-run-time.txt" \
  "$scratch/scripts/"
printf '#!/usr/bin/env bash\nexit 1\n' >"$scratch/bin/dpkg-query"
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$scratch/bin/sudo"
cat >"$scratch/bin/apt-get" <<'APT'
#!/usr/bin/env bash
[ "$1" = update ] && exit 0
for n in $(seq 1 50); do echo "dlstatus:$n:$((n * 2)).0000:Retrieving file $n of 50"; done
for n in $(seq 1 400); do
  echo "Unpacking pkg$n ..."
  echo "pmstatus:pkg$n:amd64:$((n / 4)).2500:Unpacking pkg$n (amd64)"
done
exit "${APT_EXIT:-0}"
APT
chmod +x "$scratch/bin/"*
fail() {
  echo "$*"
  cat "$scratch/out"
  exit 1
}

PATH="$scratch/bin:$PATH" "$scratch/scripts/setup.sh" run >"$scratch/out" 2>&1 ||
  fail "the set-up failed"
lines=$(wc -l <"$scratch/out")
[ "$lines" -le 30 ] || fail "$lines lines for one install"
grep -qx 'setup: downloading 50%: Retrieving file 25 of 50' "$scratch/out" ||
  fail "the download is not shown as it goes"
[ "$(grep -c '^setup: installing ' "$scratch/out")" -ge 10 ] || fail "the install is not shown as it goes"
grep -qx 'setup: installing 100%: Unpacking pkg400 (amd64)' "$scratch/out" ||
  fail "the last package installed is not named"

APT_EXIT=100 PATH="$scratch/bin:$PATH" "$scratch/scripts/setup.sh" run >"$scratch/out" 2>&1 &&
  fail "a failed apt-get passed"
echo "the install shows its progress"
