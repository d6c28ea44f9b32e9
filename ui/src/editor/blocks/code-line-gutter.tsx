// Line numbers beside a text area (code blocks, the Markdown source view). Without wrapping every
// number takes one line; with wrapping each number takes the measured height of its line.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  LineHeightCache,
  create_line_probe,
  geometry_key,
  heights_changed,
  inner_width,
  text_lines,
  text_settings,
} from "./line-heights";
import { useLatest } from "../../components/use-latest";

interface CodeLineGutterProps {
  /** The text area the numbers belong to; the gutter follows its scrolling and size. */
  target: HTMLTextAreaElement | null;
  text: string;
  wrapped: boolean;
  className?: string;
}

/**
 * Renders again, at most once per animation frame, when the text area changes size or fonts finish
 * loading, so lines are measured anew; a font load first drops heights taken with a fallback font.
 */
function useLayoutTick(target: HTMLTextAreaElement | null, onFontsLoaded: () => void): void {
  const [, setTick] = useState(0);
  const fontsLoaded = useLatest(onFontsLoaded);
  useEffect(() => {
    if (target === null) return;
    let frame = 0;
    const schedule = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((value) => value + 1);
      });
    };
    const on_fonts = () => {
      fontsLoaded.current();
      schedule();
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(target);
    const fonts = typeof document.fonts === "undefined" ? null : document.fonts;
    fonts?.addEventListener("loadingdone", on_fonts);
    return () => {
      observer?.disconnect();
      fonts?.removeEventListener("loadingdone", on_fonts);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [target, fontsLoaded]);
}

/** Sets each number's height, or clears them all for `null`. */
function apply_heights(gutter: HTMLElement, heights: readonly number[] | null): void {
  [...gutter.children].forEach((line, index) => {
    const height = heights?.[index];
    (line as HTMLElement).style.height = height === undefined ? "" : `${height}px`;
  });
}

export function CodeLineGutter({ target, text, wrapped, className = "" }: CodeLineGutterProps) {
  const gutterRef = useRef<HTMLDivElement>(null);
  const cache = useRef(new LineHeightCache());
  const shown = useRef<number[] | null>(null);
  useLayoutTick(target, () => cache.current.clear());
  const lines = text_lines(text);

  // Layout is read from the text area and written straight to the numbers, before paint.
  useLayoutEffect(() => {
    const gutter = gutterRef.current;
    if (target === null || gutter === null) return;
    const style = getComputedStyle(target);
    // The numbers start where the text starts and use its line height.
    const top = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.borderTopWidth) || 0);
    Object.assign(gutter.style, {
      paddingTop: `${top}px`,
      fontSize: style.fontSize,
      lineHeight: style.lineHeight,
    });
    if (!wrapped) {
      shown.current = null;
      apply_heights(gutter, null);
      return;
    }
    const settings = text_settings(style);
    const width = inner_width(target, style);
    const probe = create_line_probe(width, settings);
    const next = cache.current.heights_for(
      geometry_key(width, settings),
      text_lines(text),
      probe.measure,
    );
    probe.dispose();
    const current = shown.current;
    if (current === null || heights_changed(current, next)) shown.current = next;
    apply_heights(gutter, shown.current);
  });

  useEffect(() => {
    if (target === null) return;
    const follow = () => {
      if (gutterRef.current !== null) gutterRef.current.scrollTop = target.scrollTop;
    };
    follow();
    target.addEventListener("scroll", follow);
    return () => target.removeEventListener("scroll", follow);
  }, [target]);

  return (
    <div ref={gutterRef} className={`nb-code-gutter ${className}`.trim()} aria-hidden="true">
      {lines.map((_, index) => (
        <div key={index} className="nb-code-gutter-line">
          {index + 1}
        </div>
      ))}
    </div>
  );
}
