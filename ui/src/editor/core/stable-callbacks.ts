// Callbacks that keep one identity for the editor's lifetime and forward to the newest
// implementation, so memoised rows never re-render because the editor's state changed.
import { useState } from "react";
import { useLatest } from "../../components/use-latest";

type Handlers = Record<string, (...args: never[]) => void>;

export function useStableCallbacks<T extends Handlers>(implementation: T): T {
  const latest = useLatest(implementation);
  const [stable] = useState(() => {
    const forward: Record<string, (...args: never[]) => void> = {};
    for (const name of Object.keys(implementation)) {
      forward[name] = (...args: never[]) => latest.current[name]?.(...args);
    }
    return forward as T;
  });
  return stable;
}
