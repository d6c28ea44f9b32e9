// A page icon: an emoji as text, or a named line icon drawn from the icon set, which is loaded
// on first use as its own chunk and kept out of the first paint.
import type { LucideIcon } from "lucide-react";
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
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
  if (line === null) {
    return (
      <IconBox size={size} className={className}>
        {(icon ?? "").trim() || fallback}
      </IconBox>
    );
  }
  const Icon = set?.[line.name];
  return (
    <IconBox size={size} className={className}>
      {Icon !== undefined && (
        <Icon size={size} strokeWidth={strokeWidth} color={line.colour ?? "currentColor"} />
      )}
    </IconBox>
  );
}

interface LineIconOfProps {
  icon: LucideIcon;
  size?: number;
  strokeWidth?: number;
}

/**
 * A line icon its caller imports itself, in a page icon's box: it is drawn in the first render,
 * never waiting for the icon set's chunk.
 */
export function LineIcon({ icon: Icon, size = 16, strokeWidth = 1.8 }: LineIconOfProps) {
  return (
    <IconBox size={size}>
      <Icon size={size} strokeWidth={strokeWidth} color="currentColor" />
    </IconBox>
  );
}

function IconBox({
  size,
  className,
  children,
}: {
  size: number;
  className?: string | undefined;
  children: ReactNode;
}) {
  const box = { width: size, height: size, fontSize: Math.round(size * 0.9) };
  return (
    <span className={`nb-page-icon ${className ?? ""}`} style={box} aria-hidden="true">
      {children}
    </span>
  );
}
