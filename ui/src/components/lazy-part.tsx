// A part of the interface that is not needed for the first paint: its code is a chunk of its own,
// fetched the first time the part renders (or when `preload` asks it sooner), and nothing shows in
// its place until it has arrived.
import { Suspense, lazy, useState, type ComponentType } from "react";

export type LazyPart<P extends object> = ComponentType<P> & {
  /** Fetches and runs the part's code now, so a part shown later renders in the same commit. */
  preload: () => void;
};

export function lazy_part<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const start = () => {
    // A failed load is asked again by the next part that renders.
    loading ??= load().then(
      (part) => (loaded = part),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  // The lazy wrapper forwards the same props; its declared type only adds ref handling.
  const Part = lazy(async () => ({ default: await start() })) as unknown as ComponentType<P>;
  function LazyPart(props: P) {
    // Decided once per instance: switching between the two forms would remount the part.
    const [Loaded] = useState(() => loaded);
    if (Loaded !== null) return <Loaded {...props} />;
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  }
  LazyPart.preload = () => void start().catch(() => undefined);
  return LazyPart;
}
