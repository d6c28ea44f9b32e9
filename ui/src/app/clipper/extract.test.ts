// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { article_markdown, clip_address, extract_article } from "./extract";

const PAGE = "https://www.example.org/news/today.html";
const words = (count: number, word = "word") => Array(count).fill(word).join(" ");
const links = (count: number) =>
  Array.from({ length: count }, (_x, index) => `<a href="/l${index}">${words(6, "link")}</a>`).join(
    " ",
  );

describe("the clipper's address", () => {
  it.each([
    ["example.org/a", "https://example.org/a"],
    ["  http://example.org ", "http://example.org"],
    ["HTTPS://example.org", "HTTPS://example.org"],
    ["ftp://example.org", "https://ftp://example.org"],
    ["127.0.0.1:8080/doc", "http://127.0.0.1:8080/doc"],
    ["localhost:3000", "http://localhost:3000"],
    ["[::1]:9", "http://[::1]:9"],
    ["localhost.example.org", "https://localhost.example.org"],
    ["127.0.0.1.nip.io/a", "https://127.0.0.1.nip.io/a"],
  ])("%j is fetched as %j", (typed, fetched) => {
    expect(clip_address(typed)).toBe(fetched);
  });
});

describe("picking the article", () => {
  it("takes the article over a larger div full of links, without navigation or noise", async () => {
    const html = `<html><head><title>Doc title</title>
      <meta property="og:title" content="Real title"><meta name="author" content="Ann Lee">
      </head><body>
      <nav><p>${words(60, "menu")}</p></nav>
      <div class="link-list"><p>${links(40)}</p><p>${links(40)}</p></div>
      <article><h1>Real title</h1><p>${words(40, "story")}</p><p>${words(20, "more")}</p>
        <div class="share-bar">share me</div><div class="post-share">kept</div>
        <p hidden>secret</p><span aria-hidden="true">icon</span>
        <img data-src="/img/a.png" src="blank.gif" alt="A"><a href="../x.html">x</a></article>
      </body></html>`;
    const article = extract_article(html, PAGE);
    expect(article).toMatchObject({
      title: "Real title",
      byline: "Ann Lee",
      siteName: "example.org",
    });
    expect(article.html).toContain("story");
    expect(article.html).not.toMatch(/menu|share me|secret|icon|<h1/);
    expect(article.html).toContain("kept");
    expect(article.html).toContain('src="https://www.example.org/img/a.png"');
    expect(article.html).toContain('href="https://www.example.org/x.html"');
    const markdown = await article_markdown(article);
    expect(markdown).toContain("![A](https://www.example.org/img/a.png)");
    expect(markdown).not.toContain("Real title");
  });

  it("takes the whole body when no candidate holds 140 characters", () => {
    const article = extract_article(
      "<body><div><p>short one</p></div><p>short two</p></body>",
      PAGE,
    );
    expect(article.html).toContain("short one");
    expect(article.html).toContain("short two");
  });

  it("scores link density and paragraphs: the densest text wins", () => {
    // Nested twice, so the body is no paragraph's grandparent.
    const html = `<body><div><section><div id="a"><p>${words(30, "alpha")} ${links(10)}</p></div></section></div>
      <div><section><div id="b"><p>${words(30, "beta")}</p><p>${words(10, "beta")}</p></div></section></div></body>`;
    const article = extract_article(html, PAGE);
    expect(article.html).toContain("beta");
    expect(article.html).not.toContain("alpha");
  });

  it.each([
    ['<meta name="twitter:title" content="Tw"><title>T</title>', "<h1>H</h1>", "Tw"],
    ["<title> T </title>", "<h1> H  one </h1>", "H one"],
    ["<title> T </title>", "", "T"],
    ["", "", PAGE],
  ])("titles: head %j and body %j give %j", (head, body, title) => {
    expect(
      extract_article(`<html><head>${head}</head><body>${body}</body></html>`, PAGE).title,
    ).toBe(title);
  });

  it("reads the site name from the page before the host", () => {
    const html = '<head><meta name="application-name" content="Site"></head><body></body>';
    expect(extract_article(html, PAGE).siteName).toBe("Site");
  });

  it("finds no article in an empty page", async () => {
    await expect(
      article_markdown(extract_article("<body><script>x()</script></body>", PAGE)),
    ).resolves.toBe("");
  });
});
