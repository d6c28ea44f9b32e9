// Finds the Chinese interface texts in the sources, keyed the way the translator meets them on
// screen: one text node or attribute value, trimmed, with the varying parts written "{0}", "{1}"…
// Node-only: the dictionary test and the entry printer use it, the page never does.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { is_chinese } from "./translate";

export interface SourceText {
  key: string;
  file: string;
  line: number;
}

/** A text in the line after this comment is not shown as interface text (parsing rules, samples). */
export const KEEP_MARK = "i18n-keep";
/** In the file's first comment: the whole file is content (seeded pages, template bodies). */
export const KEEP_FILE_MARK = "i18n-keep-file";

function flatten_concat(node: ts.Expression, out: (string | null)[]): void {
  const inner = ts.isParenthesizedExpression(node) ? node.expression : node;
  if (ts.isBinaryExpression(inner) && inner.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    flatten_concat(inner.left, out);
    flatten_concat(inner.right, out);
  } else if (ts.isStringLiteral(inner) || ts.isNoSubstitutionTemplateLiteral(inner)) {
    out.push(inner.text);
  } else if (ts.isTemplateExpression(inner)) {
    out.push(inner.head.text);
    for (const span of inner.templateSpans) {
      out.push(null);
      out.push(span.literal.text);
    }
  } else {
    out.push(null);
  }
}

/** The key of a concatenation or template: literal pieces kept, the rest numbered in order. */
function key_of(node: ts.Expression): string {
  const pieces: (string | null)[] = [];
  flatten_concat(node, pieces);
  let next = 0;
  return pieces
    .map((piece) => (piece === null ? `{${next++}}` : piece))
    .join("")
    .trim();
}

function is_concat(node: ts.Node): boolean {
  return (
    ts.isBinaryExpression(node) &&
    node.operatorToken.kind === ts.SyntaxKind.PlusToken &&
    !ts.isParenthesizedExpression(node)
  );
}

/** The outermost `+` chain or template a literal belongs to, or the literal itself. */
function text_root(node: ts.Expression): ts.Expression {
  let current: ts.Node = node;
  for (;;) {
    const parent: ts.Node = current.parent;
    if (ts.isParenthesizedExpression(parent)) current = parent;
    else if (is_concat(parent)) current = parent;
    else if (ts.isTemplateSpan(parent)) current = parent.parent;
    else break;
  }
  return current as ts.Expression;
}

/** JSX text as React renders it: lines trimmed, blank lines dropped, the rest joined by a space. */
function jsx_text(raw: string): string {
  return raw
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .join(" ");
}

function is_name_or_type(node: ts.Node): boolean {
  const parent = node.parent;
  if (ts.isImportDeclaration(parent) || ts.isExportDeclaration(parent)) return true;
  if (ts.isLiteralTypeNode(parent)) return true;
  if (ts.isPropertyAssignment(parent) && parent.name === node) return true;
  return false;
}

/** The mark in the comments before the text, or before the property or statement that holds it. */
function kept(source: ts.SourceFile, node: ts.Node): boolean {
  for (let owner: ts.Node = node; !ts.isSourceFile(owner); owner = owner.parent) {
    if (source.text.slice(owner.getFullStart(), owner.getStart(source)).includes(KEEP_MARK))
      return true;
    if (ts.isBlock(owner.parent) || ts.isSourceFile(owner.parent)) break;
  }
  return false;
}

/** Every Chinese interface text of one source file. */
export function texts_of_source(file: string, text: string): SourceText[] {
  const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
  const header = ts.getLeadingCommentRanges(text, 0) ?? [];
  if (header.some((range) => text.slice(range.pos, range.end).includes(KEEP_FILE_MARK))) return [];
  const found: SourceText[] = [];
  const seen = new Set<ts.Node>();
  const add = (node: ts.Node, key: string) => {
    if (!is_chinese(key) || kept(source, node)) return;
    const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
    found.push({ key, file, line });
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node)) {
      add(node, jsx_text(node.text));
    } else if (
      ts.isStringLiteral(node) ||
      ts.isNoSubstitutionTemplateLiteral(node) ||
      ts.isTemplateExpression(node)
    ) {
      if (!is_name_or_type(node)) {
        const root = text_root(node);
        if (!seen.has(root)) {
          seen.add(root);
          add(
            root,
            root === node && !ts.isTemplateExpression(node) ? node.text.trim() : key_of(root),
          );
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

function source_files(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...source_files(path));
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out.sort();
}

/** Every Chinese interface text under `root` (file paths relative to it). */
export function interface_texts(root: string): SourceText[] {
  return source_files(root).flatMap((path) =>
    texts_of_source(relative(root, path), readFileSync(path, "utf8")),
  );
}
