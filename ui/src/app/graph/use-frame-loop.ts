// When the graph's canvas draws: one frame per animation frame, whatever asked for it in
// between, and the picture being drawn in slices between frames.
import { useEffect, type RefObject } from "react";

/** What a frame leaves: a picture being drawn, new positions waiting their turn, or nothing. */
export type FrameState = "drawing" | "waiting" | "idle";

/**
 * Sets `dirtyRef` to ask for a frame (`true`: only the positions moved, the shown picture stays).
 * A picture is drawn in slices, one task each, so input and frames get through between them;
 * the next picture starts at the frame after one is finished.
 */
export function useFrameLoop(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  dirtyRef: { current: (positionsOnly?: boolean) => void },
  frameRef: { readonly current: (recompose: boolean) => FrameState },
  sliceRef: { readonly current: () => boolean },
  drawingRef: { readonly current: unknown },
): void {
  useEffect(() => {
    let handle = 0;
    let recompose = false;
    let slicing = false;
    const slices = new MessageChannel();
    const run = () => {
      handle = 0;
      const state = frameRef.current(recompose);
      recompose = false;
      if (state === "waiting") handle = requestAnimationFrame(run);
      if (state === "drawing" && !slicing) {
        slicing = true;
        slices.port2.postMessage(null);
      }
    };
    dirtyRef.current = (positionsOnly = false) => {
      if (!positionsOnly) recompose = true;
      if (handle === 0) handle = requestAnimationFrame(run);
    };
    slices.port1.onmessage = () => {
      if (sliceRef.current()) {
        slicing = false;
        dirtyRef.current();
      } else if (drawingRef.current !== null) slices.port2.postMessage(null);
      else slicing = false;
    };
    dirtyRef.current();
    const resize = new ResizeObserver(() => dirtyRef.current());
    if (canvasRef.current !== null) resize.observe(canvasRef.current);
    return () => {
      cancelAnimationFrame(handle);
      slices.port1.onmessage = null;
      slices.port1.close();
      resize.disconnect();
      dirtyRef.current = () => {};
    };
  }, [canvasRef, dirtyRef, frameRef, sliceRef, drawingRef]);
}
