// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { current_ui_language, init_ui_language, set_ui_language, translate_text } from ".";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the English mode of a window", () => {
  it("starts in the stored language before mounting and follows later choices", async () => {
    window.localStorage.setItem("quirlo.uiLang", "en");
    const alert = vi.fn();
    window.alert = alert;
    document.body.innerHTML = `<button title="关闭">取消</button>`;
    await init_ui_language();
    expect(translate_text("  取消 ")).toBe("  Cancel ");
    await settle();
    expect(document.documentElement.lang).toBe("en");
    expect(document.body.innerHTML).toBe(`<button title="Close">Cancel</button>`);
    window.alert("取消");
    expect(alert).toHaveBeenCalledWith("Cancel");

    set_ui_language("zh");
    await settle();
    expect(window.localStorage.getItem("quirlo.uiLang")).toBe("zh");
    expect(current_ui_language()).toBe("zh");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(document.body.innerHTML).toBe(`<button title="关闭">取消</button>`);
    expect(translate_text("取消")).toBe("取消");

    set_ui_language("en");
    await settle();
    expect(document.body.innerHTML).toBe(`<button title="Close">Cancel</button>`);
  });
});
