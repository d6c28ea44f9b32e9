#!/usr/bin/env bash
# `make -j8 build` on a fresh machine: the configure step must not start before the set-up has
# installed what CMake looks for. Runs the project's Makefile in a scratch folder with a slow
# stand-in set-up and a cmake that refuses to configure before the set-up has finished.
set -euo pipefail
makefile=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$makefile" "$scratch/Makefile"
cat >"$scratch/scripts/setup.sh" <<'SETUP'
#!/usr/bin/env bash
# Slow enough that a configure started beside it runs first; a green run never depends on it.
sleep 2
touch setup-finished
SETUP
cat >"$scratch/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
if [ "$1" = "-S" ]; then
  [ -f setup-finished ] || { echo "configured before the set-up finished"; exit 1; }
  mkdir -p "$4" && touch "$4/build.ninja"
fi
CMAKE
printf '#!/usr/bin/env bash\n' >"$scratch/scripts/run-tests.sh"
chmod +x "$scratch/scripts/setup.sh" "$scratch/scripts/run-tests.sh" "$scratch/bin/cmake"
cd "$scratch"
PATH="$scratch/bin:$PATH" make -j8 --no-print-directory build test >make.log 2>&1 || {
  cat make.log
  exit 1
}
echo "configure ran after the set-up"
