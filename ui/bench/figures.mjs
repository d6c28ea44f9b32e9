// How the browser benchmarks sum up and print their figures.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** One line: the figure against its target, never a failure on a miss. */
export function report(what, target, measured, { width = 44, digits = 1 } = {}) {
  const verdict = measured <= target ? "meets" : "misses";
  console.log(
    `${what.padEnd(width)} target < ${String(target).padStart(4)} ms   measured ${measured.toFixed(digits).padStart(digits + 6)} ms   (${verdict})`,
  );
}
