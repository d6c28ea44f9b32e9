// What the browser benchmarks share: the median, the printed line against a target, and the
// time from a key press to the frame painted after it.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export function report(what, target, measured, { width = 44, digits = 1 } = {}) {
  const verdict = measured <= target ? "meets" : "misses";
  console.log(
    `${what.padEnd(width)} target < ${String(target).padStart(4)} ms   measured ${measured.toFixed(digits).padStart(digits > 1 ? 8 : 7)} ms   (${verdict})`,
  );
}

/** Presses `count` letter keys into the focused element; answers each key's time to the frame. */
export async function time_keys(page, count) {
  await page.evaluate(() => {
    const times = [];
    window.__benchKeyTimes = times;
    const channel = new MessageChannel();
    let pending = [];
    channel.port1.onmessage = () => {
      const now = performance.now();
      for (const start of pending) times.push(now - start);
      pending = [];
    };
    // The key event's time stamp is when it arrived; the message after the next animation frame
    // runs once that frame has been painted.
    document.addEventListener(
      "keydown",
      (event) => {
        pending.push(event.timeStamp);
        requestAnimationFrame(() => channel.port2.postMessage(null));
      },
      { capture: true },
    );
  });
  for (let key = 0; key < count; ++key) {
    await page.keyboard.press(String.fromCharCode(97 + (key % 26)));
    await page.waitForFunction((done) => window.__benchKeyTimes.length >= done, key + 1, {
      polling: "raf",
    });
  }
  return page.evaluate(() => window.__benchKeyTimes);
}
