import { describe, expect, it } from "vitest";
import { platform_flags } from "./platform";

describe("platform_flags", () => {
  it.each<[string, boolean, { platform?: string; userAgent?: string }, boolean, boolean]>([
    ["Linux desktop draws its own controls", true, { platform: "Linux x86_64" }, true, false],
    ["macOS desktop keeps the traffic lights", true, { platform: "MacIntel" }, false, true],
    [
      "empty platform falls back to the user agent",
      true,
      { platform: "", userAgent: "(iPad; CPU OS 17)" },
      false,
      true,
    ],
    ["a browser has neither", false, { platform: "Linux x86_64" }, false, false],
    ["a browser on macOS has neither", false, { platform: "MacIntel" }, false, false],
  ])("%s", (_, desktop, navigatorInfo, windowControls, trafficLights) => {
    const flags = platform_flags(desktop, navigatorInfo);
    expect(flags.windowControls).toBe(windowControls);
    expect(flags.trafficLights).toBe(trafficLights);
  });
});
