// What kind of text a file holds, chosen from its name: the label, how it is coloured, its
// comment markers and string quotes, and its keywords.

export type ColourMode = "plain" | "log" | "code" | "ini" | "markup";

export interface FileType {
  id: string;
  label: string;
  mode: ColourMode;
  lineComments: readonly string[];
  /** Only at the start of a line (batch files). */
  lineCommentAtStart?: boolean;
  blockComment: readonly [string, string] | null;
  /** Quote markers; a marker of three characters, or "`" where listed, may span lines. */
  strings: readonly string[];
  multiLine: readonly string[];
  keys?: boolean;
  caseInsensitive?: boolean;
  /** CSS, YAML and INI allow "-" inside identifiers. */
  dashIdentifiers?: boolean;
  keywords: ReadonlySet<string>;
}

const words = (text: string) => new Set(text.split(/\s+/).filter((word) => word !== ""));

const C_LIKE = "if else for while do switch case default break continue return goto";
const JS_WORDS = `${C_LIKE} var let const function class extends new delete typeof instanceof in of
  this super import export from as async await yield try catch finally throw true false null
  undefined void with static get set debugger console`;
const TS_WORDS = `${JS_WORDS} interface type enum implements namespace declare readonly public
  private protected abstract keyof infer never unknown any string number boolean symbol bigint
  satisfies is`;

function type(
  id: string,
  label: string,
  mode: ColourMode,
  spec: Partial<Omit<FileType, "id" | "label" | "mode" | "keywords">> & { keywords?: string },
): FileType {
  return {
    id,
    label,
    mode,
    lineComments: spec.lineComments ?? [],
    lineCommentAtStart: spec.lineCommentAtStart,
    blockComment: spec.blockComment ?? null,
    strings: spec.strings ?? [],
    multiLine: spec.multiLine ?? [],
    keys: spec.keys,
    caseInsensitive: spec.caseInsensitive,
    dashIdentifiers: spec.dashIdentifiers,
    keywords: words(
      spec.caseInsensitive === true ? (spec.keywords ?? "").toLowerCase() : (spec.keywords ?? ""),
    ),
  };
}

const SLASH = { lineComments: ["//"], blockComment: ["/*", "*/"] as const };
const HASH = { lineComments: ["#"] };

export const FILE_TYPES: readonly FileType[] = [
  type("plain", "纯文本", "plain", {}),
  type("log", "日志", "log", {}),
  type("js", "JavaScript", "code", {
    ...SLASH,
    strings: ['"', "'", "`"],
    multiLine: ["`"],
    keywords: JS_WORDS,
  }),
  type("ts", "TypeScript", "code", {
    ...SLASH,
    strings: ['"', "'", "`"],
    multiLine: ["`"],
    keywords: TS_WORDS,
  }),
  type("json", "JSON", "code", {
    ...SLASH,
    strings: ['"'],
    keys: true,
    keywords: "true false null",
  }),
  type("c", "C / C++", "code", {
    ...SLASH,
    strings: ['"', "'"],
    keywords: `${C_LIKE} int char float double long short unsigned signed void struct union enum
      typedef const static extern sizeof auto register volatile inline class public private
      protected virtual template typename namespace using new delete this true false nullptr
      bool try catch throw operator friend constexpr override final include define ifdef ifndef
      endif pragma NULL`,
  }),
  type("java", "Java / Kotlin", "code", {
    ...SLASH,
    strings: ['"""', '"', "'"],
    multiLine: ['"""'],
    keywords: `${C_LIKE} class interface extends implements public private protected static final
      abstract new this super import package return void int long short byte char float double
      boolean true false null try catch finally throw throws synchronized instanceof enum fun val
      var object when is in override data sealed companion String`,
  }),
  type("cs", "C#", "code", {
    ...SLASH,
    strings: ['"', "'"],
    keywords: `${C_LIKE} class interface struct enum public private protected internal static
      readonly const new this base using namespace void int long string bool double float decimal
      char object var true false null try catch finally throw async await foreach in is as out
      ref override virtual abstract sealed get set`,
  }),
  type("go", "Go", "code", {
    ...SLASH,
    strings: ['"', "'", "`"],
    multiLine: ["`"],
    keywords: `${C_LIKE} func package import var const type struct interface map chan go defer
      select range fallthrough true false nil int int8 int16 int32 int64 uint uint8 uint16 uint32
      uint64 uintptr float32 float64 complex64 complex128 string bool byte rune error any make len
      cap append new panic recover`,
  }),
  type("rs", "Rust", "code", {
    ...SLASH,
    strings: ['"'],
    keywords: `as break const continue crate else enum extern false fn for if impl in let loop
      match mod move mut pub ref return self Self static struct super trait true type unsafe use
      where while async await dyn Some None Ok Err String Vec Option Result`,
  }),
  type("swift", "Swift", "code", {
    ...SLASH,
    strings: ['"""', '"', "'"],
    multiLine: ['"""'],
    keywords: `${C_LIKE} class struct enum protocol extension func var let import return self
      Self init deinit true false nil guard defer in is as try catch throw throws public private
      internal fileprivate open static override mutating where repeat`,
  }),
  type("dart", "Dart", "code", {
    ...SLASH,
    strings: ["'''", '"""', '"', "'"],
    multiLine: ["'''", '"""'],
    keywords: `${C_LIKE} class extends implements with mixin abstract new this super import
      library part return void var final const dynamic true false null try catch finally throw
      async await yield is as in late required static`,
  }),
  type("php", "PHP", "code", {
    lineComments: ["//", "#"],
    blockComment: ["/*", "*/"],
    strings: ['"', "'"],
    keywords: `${C_LIKE} function class interface extends implements public private protected
      static new return echo print array foreach as true false null try catch finally throw use
      namespace require include require_once include_once isset unset empty`,
  }),
  type("css", "CSS", "code", {
    ...SLASH,
    strings: ['"', "'"],
    dashIdentifiers: true,
    keywords: `media keyframes import font-face supports page charset namespace layer container
      important`,
  }),
  type("py", "Python", "code", {
    ...HASH,
    strings: ['"""', "'''", '"', "'"],
    multiLine: ['"""', "'''"],
    keywords: `False None True and as assert async await break class continue def del elif else
      except finally for from global if import in is lambda nonlocal not or pass raise return try
      while with yield self print`,
  }),
  type("rb", "Ruby", "code", {
    ...HASH,
    strings: ['"', "'"],
    keywords: `alias and begin break case class def defined? do else elsif end ensure false for if
      in module next nil not or redo rescue retry return self super then true undef unless until
      when while yield require puts`,
  }),
  type("sh", "Shell", "code", {
    ...HASH,
    strings: ['"', "'"],
    keywords: `if then else elif fi case esac for while until do done in function return local
      export readonly declare unset shift exit echo printf cd pwd source alias read test set eval
      exec trap true false`,
  }),
  type("ps1", "PowerShell", "code", {
    ...HASH,
    blockComment: ["<#", "#>"],
    strings: ['"', "'"],
    caseInsensitive: true,
    keywords: `begin break catch class continue data do dynamicparam else elseif end exit filter
      finally for foreach from function if in param process return switch throw trap try until
      using while true false null`,
  }),
  type("yaml", "YAML", "code", {
    ...HASH,
    strings: ['"', "'"],
    keys: true,
    dashIdentifiers: true,
    keywords: "true false null yes no on off",
  }),
  type("toml", "TOML", "ini", {
    ...HASH,
    strings: ['"""', '"', "'"],
    multiLine: ['"""'],
    keywords: "true false null",
  }),
  type("ini", "INI / 配置", "ini", {
    lineComments: [";", "#"],
    strings: ['"'],
    dashIdentifiers: true,
    keywords: "true false yes no on off",
  }),
  type("sql", "SQL", "code", {
    lineComments: ["--", "#"],
    blockComment: ["/*", "*/"],
    strings: ["'", '"', "`"],
    caseInsensitive: true,
    keywords: `select from where insert into values update set delete create table drop alter add
      index view join inner left right outer full on as and or not null is in like between order
      by group having limit offset union all distinct primary key foreign references default
      unique check case when then else end exists begin commit rollback int integer bigint
      smallint varchar char text boolean date datetime timestamp float double decimal real blob`,
  }),
  type("bat", "批处理", "code", {
    lineComments: ["::", "rem ", "REM ", "@rem ", "@REM "],
    lineCommentAtStart: true,
    strings: ['"'],
    caseInsensitive: true,
    keywords: `echo set if else goto call exit for in do not exist defined errorlevel pause cls
      setlocal endlocal shift start cd copy del move mkdir rmdir off on`,
  }),
  type("lua", "Lua", "code", {
    lineComments: ["--"],
    blockComment: ["--[[", "]]"],
    strings: ['"', "'"],
    keywords: `and break do else elseif end false for function goto if in local nil not or repeat
      return then true until while require print`,
  }),
  type("r", "R", "code", {
    ...HASH,
    strings: ['"', "'"],
    keywords: `if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA
      library return`,
  }),
  type("markup", "HTML / XML", "markup", { blockComment: ["<!--", "-->"] }),
];

const BY_ID = new Map(FILE_TYPES.map((entry) => [entry.id, entry]));

const EXTENSIONS: Readonly<Record<string, string>> = {
  js: "js mjs cjs jsx",
  ts: "ts tsx",
  markup: "vue svelte config html htm xml svg xaml csproj plist",
  json: "json jsonc json5",
  c: "c h cpp cc hpp m",
  java: "java kt kts scala groovy gradle",
  cs: "cs",
  go: "go",
  rs: "rs",
  swift: "swift",
  dart: "dart",
  php: "php",
  css: "css scss sass less",
  py: "py pyw",
  rb: "rb",
  sh: "pl sh bash zsh env dockerfile makefile cmake gitignore",
  ini: "editorconfig ini cfg conf properties",
  ps1: "ps1 psm1",
  yaml: "yaml yml",
  toml: "toml",
  sql: "sql",
  bat: "bat cmd",
  lua: "lua",
  r: "r",
  log: "log",
};

const BY_EXTENSION = new Map(
  Object.entries(EXTENSIONS).flatMap(([id, list]) =>
    list.split(" ").map((extension) => [extension, id] as const),
  ),
);

export function file_type_by_id(id: string): FileType {
  return BY_ID.get(id) ?? (BY_ID.get("plain") as FileType);
}

export function file_type_for(fileName: string): FileType {
  const name = fileName.toLowerCase();
  if (name === "dockerfile" || name === "makefile" || name.endsWith(".env")) {
    return file_type_by_id("sh");
  }
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1);
  return file_type_by_id(BY_EXTENSION.get(extension) ?? "plain");
}

const INDENT_SAMPLE_LINES = 2000;

/** A tab, or a run of two or four spaces, from how the first lines of the file are indented. */
export function detect_indent(text: string): string {
  let tabs = 0;
  let fours = 0;
  let twos = 0;
  let start = 0;
  for (let line = 0; line < INDENT_SAMPLE_LINES && start <= text.length; line += 1) {
    const end = text.indexOf("\n", start);
    const row = text.slice(start, end < 0 ? text.length : end);
    if (row.startsWith("\t")) tabs += 1;
    else if (/^ {4}\S/.test(row)) fours += 1;
    else if (/^ {2}\S/.test(row)) twos += 1;
    if (end < 0) break;
    start = end + 1;
  }
  if (tabs > fours + twos) return "\t";
  return twos > fours ? "  " : "    ";
}
