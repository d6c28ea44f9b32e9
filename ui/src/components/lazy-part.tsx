// A part of the interface that is not needed for the first paint: its code is a chunk of its own,
// fetched the first time the part renders, and nothing shows in its place until it has arrived.
import { Suspense, lazy, type ComponentType } from "react";

export function lazy_part<P extends object>(
  load: () => Promise<ComponentType<P>>,
): ComponentType<P> {
  // The lazy wrapper forwards the same props; its declared type only adds ref handling.
  const Part = lazy(async () => ({ default: await load() })) as unknown as ComponentType<P>;
  return function LazyPart(props: P) {
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  };
}
