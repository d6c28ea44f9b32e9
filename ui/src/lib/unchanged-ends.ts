/** How many items two lists share at their start (`head`) and, past those, at their end (`tail`),
 * items compared by index with `same`: what lies between is all a change can have touched. */
export function unchanged_ends(
  aLength: number,
  bLength: number,
  same: (aIndex: number, bIndex: number) => boolean,
): { head: number; tail: number } {
  const shortest = Math.min(aLength, bLength);
  let head = 0;
  while (head < shortest && same(head, head)) head += 1;
  let tail = 0;
  while (tail < shortest - head && same(aLength - 1 - tail, bLength - 1 - tail)) tail += 1;
  return { head, tail };
}
