// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { TypedText } from "./typed-text";

const settle = () => new Promise((resolve) => setTimeout(resolve));

describe("the hidden field that holds what is typed after a shortcut", () => {
  it("takes the focus back from a script's blur, and lets a pointer or another field have it", async () => {
    const typed = new TypedText(document);
    const field = document.activeElement;
    expect(field?.matches("textarea[aria-hidden]")).toBe(true);
    (field as HTMLElement).blur();
    await settle();
    expect(document.activeElement).toBe(field);

    const other = document.createElement("input");
    document.body.append(other);
    other.focus();
    await settle();
    expect(document.activeElement).toBe(other);

    document.dispatchEvent(new Event("pointerdown"));
    expect(field?.isConnected).toBe(false);
    typed.drop();
    other.remove();
  });
});
