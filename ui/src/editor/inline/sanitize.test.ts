// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { sanitize_html, sanitize_html_by_pattern } from "./sanitize";

describe("sanitize_html", () => {
  it.each([
    ["plain text & more", "plain text & more"],
    [
      '<b>bold</b> <strong>s</strong> <font color="red">f</font>',
      '<b>bold</b> <strong>s</strong> <font color="red">f</font>',
    ],
    ["a<img src=x onerror=alert(1)>b", "ab"],
    ["<script>alert(1)</script>ok", "ok"],
    ["<style>b{}</style><iframe src=x>t</iframe>ok", "ok"],
    [
      '<svg><foreignObject><b>x</b></foreignObject><path d="M0"></path></svg>',
      '<svg><path d="M0"></path></svg>',
    ],
    ["<h1>Title</h1><ul><li>one</li></ul>", "Titleone"],
    ["<table><tr><td>cell</td></tr></table>", "cell"],
    ["a<!-- secret -->b", "ab"],
    [
      '<span onclick="x()" class="c" data-latex="x^2" id="i">m</span>',
      '<span class="c" data-latex="x^2">m</span>',
    ],
    ['<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ['<a href=" java&#x09;script:alert(1)">x</a>', "<a>x</a>"],
    [
      '<a href="https://a.com" style="color:red" data-page-id="p">x</a>',
      '<a href="https://a.com" data-page-id="p">x</a>',
    ],
    [
      '<a href="https://a.com" target="_blank" rel="opener">x</a>',
      '<a href="https://a.com" target="_blank" rel="noopener noreferrer">x</a>',
    ],
    ['<span style="color: red">a</span>', '<span style="color: red">a</span>'],
    ['<span style="background: U R L (x)">a</span>', "<span>a</span>"],
    ['<span style="width: expression(alert(1))">a</span>', "<span>a</span>"],
    ['<span style="background:\\75rl(x)">a</span>', "<span>a</span>"],
    ["<div><p>para</p></div><br>", "<div><p>para</p></div><br>"],
    [
      '<math><mi>x</mi><annotation encoding="application/x-tex">x</annotation></math>',
      '<math><mi>x</mi><annotation encoding="application/x-tex">x</annotation></math>',
    ],
    ["<video src=x><source src=y></video><audio>t</audio><input value=v><button>b</button>", ""],
    ["<form action=x><b>in</b></form>z", "z"],
  ])("%j", (html, expected) => {
    expect(sanitize_html(html)).toBe(expected);
  });

  it("is stable: its output sanitises to itself", () => {
    const hostile =
      "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>" +
      '<svg><style><img src=x onerror=alert(2)></style></svg><noscript><p title="</noscript><img src=x onerror=alert(3)>">';
    const once = sanitize_html(hostile);
    expect(once).not.toMatch(/<img|onerror|<style/i);
    expect(sanitize_html(once)).toBe(once);
  });
});

describe("sanitize_html_by_pattern", () => {
  it.each([
    ["<script>alert(1)</script>a", "a"],
    ["<SVG onload=x><circle/></SVG>b", "b"],
    ["x<img src=y onerror=z />y", "xy"],
    ['<b onclick="go()" class=c>t</b>', "<b class=c>t</b>"],
    ["<iframe src=x>", ""],
  ])("%j", (html, expected) => {
    expect(sanitize_html_by_pattern(html)).toBe(expected);
  });
});
