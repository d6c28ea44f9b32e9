// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { DomTranslator } from "./dom-translator";
import { build_lookup, is_chinese, translate_with } from "./translate";

const LOOKUP = build_lookup({
  保存: "Save",
  搜索: "Search",
  标题: "Title",
  "共 {0} 页": "{0} pages",
});

function translator(): DomTranslator {
  return new DomTranslator((text) => translate_with(LOOKUP, text), is_chinese);
}

function mount(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

const changes = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  document.body.innerHTML = "";
});

describe("DomTranslator", () => {
  it("translates text and the four attributes, never inside the areas that show user content", () => {
    const root = mount(`
      <button title="保存" aria-label="保存"> 保存 </button>
      <img alt="标题"><input placeholder="搜索" value="保存">
      <div contenteditable="true">保存</div><div contenteditable="">保存</div>
      <span data-i18n-skip title="保存">保存</span>
      <textarea placeholder="搜索">保存</textarea>
      <pre>保存</pre><code>保存</code><span class="nb-tree-title">保存</span>
      <p>共 12 页</p><p>没有译文</p>`);
    translator().start(root);
    expect(root.querySelector("button")?.outerHTML).toBe(
      '<button title="Save" aria-label="Save"> Save </button>',
    );
    expect(root.querySelector("img")?.getAttribute("alt")).toBe("Title");
    expect(root.querySelector("input")?.getAttribute("placeholder")).toBe("Search");
    expect(root.querySelector("input")?.getAttribute("value")).toBe("保存");
    expect(root.querySelector("textarea")?.getAttribute("placeholder")).toBe("Search");
    expect(root.querySelector("textarea")?.textContent).toBe("保存");
    expect(root.querySelector("[data-i18n-skip]")?.outerHTML).toBe(
      '<span data-i18n-skip="" title="保存">保存</span>',
    );
    for (const selector of ["[contenteditable]", "pre", "code", ".nb-tree-title"]) {
      for (const element of root.querySelectorAll(selector))
        expect(element.textContent).toBe("保存");
    }
    expect([...root.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "12 pages",
      "没有译文",
    ]);
  });

  it("follows what is added and changed, but not what the user types", async () => {
    const root = mount(
      `<p>保存</p><div contenteditable="true"><p>x</p></div><span title="x"></span>`,
    );
    translator().start(root);
    const added = document.createElement("section");
    added.innerHTML = `<b>搜索</b><i data-i18n-skip>搜索</i>`;
    root.append(added);
    root.querySelector("p")!.firstChild!.textContent = "共 3 页";
    root.querySelector("span")!.setAttribute("title", "标题");
    root.querySelector("[contenteditable] p")!.textContent = "保存";
    await changes();
    expect(added.innerHTML).toBe('<b>Search</b><i data-i18n-skip="">搜索</i>');
    expect(root.querySelector("p")?.textContent).toBe("3 pages");
    expect(root.querySelector("span")?.getAttribute("title")).toBe("Title");
    expect(root.querySelector("[contenteditable]")?.textContent).toBe("保存");
  });

  it("gives the Chinese back, except where the page wrote a new text meanwhile", async () => {
    const root = mount(`<p>保存</p><p>搜索</p><a title="标题">x</a>`);
    const dom = translator();
    dom.start(root);
    const [first, second] = root.querySelectorAll("p");
    second!.firstChild!.textContent = "新的文字";
    await changes();
    dom.restore(root);
    expect(first?.textContent).toBe("保存");
    expect(second?.textContent).toBe("新的文字");
    expect(root.querySelector("a")?.getAttribute("title")).toBe("标题");
    // Stopped: later changes stay as they are written.
    first!.firstChild!.textContent = "搜索";
    await changes();
    expect(first?.textContent).toBe("搜索");
  });
});
