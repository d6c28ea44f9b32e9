// Platform flags, fixed when the page starts. The style sheet keys layout on the body classes.
import { is_desktop_window } from "../lib/bridge";

export interface PlatformFlags {
  /** The program's own window: a browser tab, also against the loopback server, has no buttons
   *  of its window to act on. */
  desktop: boolean;
  /** macOS or iOS: the system draws the window buttons ("traffic lights"). */
  macLike: boolean;
  /** The page draws minimise, maximise and close itself. */
  windowControls: boolean;
  trafficLights: boolean;
}

export function platform_flags(
  desktop: boolean,
  navigatorInfo: { platform?: string; userAgent?: string },
): PlatformFlags {
  const source = navigatorInfo.platform || navigatorInfo.userAgent || "";
  const macLike = /mac|iphone|ipad/i.test(source);
  return {
    desktop,
    macLike,
    windowControls: desktop && !macLike,
    trafficLights: desktop && macLike,
  };
}

export const PLATFORM: PlatformFlags = platform_flags(
  is_desktop_window(),
  typeof navigator === "undefined" ? {} : navigator,
);

export function apply_runtime_body_classes(body: HTMLElement, flags: PlatformFlags): void {
  body.classList.toggle("is-desktop", flags.desktop);
  body.classList.toggle("has-window-controls", flags.windowControls);
  body.classList.toggle("has-traffic-lights", flags.trafficLights);
}
