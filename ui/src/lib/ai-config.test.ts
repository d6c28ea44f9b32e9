import { describe, expect, it } from "vitest";
import { AI_PROVIDERS, provider_of } from "./ai-config";

describe("assistant providers", () => {
  it.each([
    ["https://api.deepseek.com/v1", "deepseek"],
    ["http://127.0.0.1:11434/v1", "ollama"],
    ["https://api.openai.com/v1/", "custom"],
    ["", "custom"],
  ])("matches %j to %s", (baseUrl, id) => {
    expect(provider_of(baseUrl).id).toBe(id);
  });

  it("offers the providers in order, the custom one last and empty", () => {
    expect(AI_PROVIDERS.map((provider) => provider.id)).toEqual([
      "deepseek",
      "qwen",
      "kimi",
      "zhipu",
      "openai",
      "ollama",
      "custom",
    ]);
    expect(AI_PROVIDERS.at(-1)).toMatchObject({ baseUrl: "", model: "" });
  });
});
