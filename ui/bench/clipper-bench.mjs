// The web clipper's work in chromium on a 2 MB article page: picking the article and turning it
// into Markdown (median of runs), beside parsing the same page alone. It prints the figures
// against their target and never fails on a miss; it fails only when it cannot measure.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { bundle_module, median, report } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const RUNS = 7;
const TARGET_BYTES = 2 * 1024 * 1024;

// A news page: navigation, a sidebar of links, comments, and an article of headings,
// paragraphs with inline marks and links, lists, quotes and images, in English and Chinese.
function article_page() {
  const sentence = (index) =>
    index % 2 === 0
      ? `The <b>committee</b> met on day ${index} to weigh <a href="/ref/${index}">the proposal</a> and its costs.`
      : `第 ${index} 段：本地优先的笔记应用把数据保存在<em>自己的电脑</em>上，同步只是可选的。`;
  const sections = [];
  let size = 0;
  for (let index = 0; size < TARGET_BYTES; ++index) {
    let section = `<h2>Section ${index}</h2>`;
    for (let paragraph = 0; paragraph < 6; ++paragraph) {
      section += `<p>${Array.from({ length: 5 }, (_x, part) => sentence(index * 30 + paragraph * 5 + part)).join(" ")}</p>`;
    }
    section += `<ul><li>point ${index} one</li><li>point ${index} two</li></ul>`;
    section += `<blockquote><p>quoted ${index}</p></blockquote>`;
    section += `<figure><img data-src="/img/${index}.jpg" src="/lazy.gif" alt="figure ${index}"></figure>`;
    sections.push(section);
    size += Buffer.byteLength(section);
  }
  const links = Array.from(
    { length: 200 },
    (_x, index) => `<li><a href="/n/${index}">link ${index}</a></li>`,
  );
  return `<!doctype html><html><head><title>Bench</title>
    <meta property="og:title" content="A long article"><meta name="author" content="Bench">
    </head><body><nav><ul>${links.join("")}</ul></nav>
    <div class="sidebar"><ul>${links.join("")}</ul></div>
    <article class="post-content">${sections.join("\n")}</article>
    <div class="comments">${"<p>nice</p>".repeat(500)}</div><footer>footer</footer></body></html>`;
}

const html = article_page();
const code = await bundle_module(
  UI_DIR,
  resolve(UI_DIR, "src/app/clipper/extract.ts"),
  "iife",
  "Clipper",
);
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  await page.addScriptTag({ content: code });
  const times = await page.evaluate(
    ({ source, runs }) => {
      const clip = [];
      const parse = [];
      let markdown = "";
      for (let run = 0; run < runs; ++run) {
        let start = performance.now();
        new DOMParser().parseFromString(source, "text/html");
        parse.push(performance.now() - start);
        start = performance.now();
        const article = window.Clipper.extract_article(source, "https://example.org/a");
        markdown = window.Clipper.article_markdown(article);
        clip.push(performance.now() - start);
      }
      return { clip, parse, markdownLength: markdown.length };
    },
    { source: html, runs: RUNS },
  );
  if (times.markdownLength < TARGET_BYTES / 2) throw new Error("the article was not found");
  console.log(
    `clipper: a ${(Buffer.byteLength(html) / 1024 / 1024).toFixed(1)} MB page, ${(times.markdownLength / 1024 / 1024).toFixed(1)} MB of Markdown`,
  );
  report("clipper extraction and Markdown, 2 MB article (median)", 500, median(times.clip));
  console.log(`  the page parsed alone (median): ${median(times.parse).toFixed(1)} ms`);
} finally {
  await browser.close();
}
