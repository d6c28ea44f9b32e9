// A page icon: an emoji as text, or a named line icon drawn from the icon set, which is loaded
// on first use as its own chunk and kept out of the first paint.
import { useEffect, useState, type ComponentType } from "react";
import { DEFAULT_PAGE_ICON, parse_page_icon } from "../lib/page-icon";

export interface LineIconProps {
  size?: number;
  strokeWidth?: number;
  color?: string;
}

export type IconSet = Record<string, ComponentType<LineIconProps>>;

let iconSet: IconSet | null = null;
let loading: Promise<IconSet> | null = null;

export function load_icon_set(): Promise<IconSet> {
  // The set's own index, not the package entry: the entry is also imported for the few icons the
  // frame draws, and a dynamic import of it would pull the whole set into the first chunk.
  loading ??= import("lucide-react/icons/index").then((module) => {
    iconSet = module as unknown as IconSet;
    return iconSet;
  });
  return loading;
}

/** The icon set once it has loaded; null meanwhile. */
export function useIconSet(wanted = true): IconSet | null {
  const [set, setSet] = useState<IconSet | null>(iconSet);
  useEffect(() => {
    if (!wanted || set !== null) return;
    let mounted = true;
    void load_icon_set().then((loaded) => {
      if (mounted) setSet(loaded);
    });
    return () => {
      mounted = false;
    };
  }, [wanted, set]);
  return set;
}

interface PageIconProps {
  icon: string | null | undefined;
  size?: number;
  fallback?: string;
  className?: string;
  strokeWidth?: number;
}

export function PageIcon({
  icon,
  size = 16,
  fallback = DEFAULT_PAGE_ICON,
  className,
  strokeWidth = 1.8,
}: PageIconProps) {
  const line = parse_page_icon(icon);
  const set = useIconSet(line !== null);
  const box = { width: size, height: size, fontSize: Math.round(size * 0.9) };
  if (line === null) {
    const text = (icon ?? "").trim() || fallback;
    return (
      <span className={`nb-page-icon ${className ?? ""}`} style={box} aria-hidden="true">
        {text}
      </span>
    );
  }
  const Icon = set?.[line.name];
  return (
    <span className={`nb-page-icon ${className ?? ""}`} style={box} aria-hidden="true">
      {Icon !== undefined && (
        <Icon size={size} strokeWidth={strokeWidth} color={line.colour ?? "currentColor"} />
      )}
    </span>
  );
}
