// A picked file's text read in the browser as the back end reads a file: a byte-order mark, UTF-16
// told by its zero bytes, UTF-8, else the legacy encoding whose reading looks most like text.
// The back end weighs the readings with ICU's charset detector, which a browser lacks: here the
// same readings (the same decoders, the same faults, the same order for ties) are weighed by the
// scripts and alphabets they hold, so a short or ambiguous text may come out differently, and a
// reading is called sure only where the back end's would be too.

export interface FileText {
  text: string;
  /** Some bytes did not decode and show as U+FFFD. */
  lossy: boolean;
  /** The legacy encoding the text was read in, as the back end names it. */
  encoding?: string;
  /** The legacy encoding is a guess: the text may be garbled. */
  guessed?: boolean;
}

/** The browser's name of each legacy reading the back end names, in its order for ties: the
 * multi-byte ones, Windows-1252, then the other single-byte tables, an ISO table before the
 * Windows one that reads its text the same (the ISO one cannot read the bytes 0x80-0x9F, after
 * which the back end names the Windows one). */
export const LEGACY_ENCODINGS: readonly (readonly [string, string])[] = [
  ["GBK", "gb18030"], // the same decoder; some engines' "gbk" lacks the four-byte forms
  ["Big5", "big5"],
  ["Shift_JIS", "shift_jis"],
  ["EUC-KR", "euc-kr"],
  ["EUC-JP", "euc-jp"],
  ["Windows-1252", "windows-1252"],
  ["ISO-8859-2", "iso-8859-2"],
  ["Windows-1250", "windows-1250"],
  ["Windows-1251", "windows-1251"],
  ["KOI8-R", "koi8-r"],
  ["ISO-8859-5", "iso-8859-5"],
  ["ISO-8859-7", "iso-8859-7"],
  ["Windows-1253", "windows-1253"],
  ["Windows-1254", "windows-1254"],
  ["ISO-8859-8", "iso-8859-8"],
  ["Windows-1255", "windows-1255"],
  ["ISO-8859-6", "iso-8859-6"],
  ["Windows-1256", "windows-1256"],
];

const MULTI_BYTE = new Set(["GBK", "Big5", "Shift_JIS", "EUC-KR", "EUC-JP"]);

/** The letters beyond ASCII of the languages each single-byte table is written in; where a "|"
 * stands, the letters before it are the frequent ones (most of a text is made of them). */
const WESTERN = ["àâæçéèêëîïôœùûüÿ", "äöüß", "áéíñóúü", "áàâãçéêíóôõú", "àèéìíîòóùú", "åæøäöé"];
const CENTRAL = [
  "ąćęłńóśźż",
  "áčďéěíňóřšťúůýž",
  "áäčďéíĺľňóôŕšťúýž",
  "áéíóöőúüű",
  "čćđšžäöüß",
  "ăâîşţșț",
];
const CYRILLIC = [
  "оеаинтсрвлкмдпу|бгёжзйфхцчшщъыьэюя",
  "оанвітеирклсудм|бгґєжзїйпфхцчшщьюя",
  "аоеинтрсвлкдмпз|бгжйуфхцчшщъьюя",
  "аиоенрстјвдклмпу|бгђжзљњћфхцчџш",
  "аоеинтрсвдклмпу|бгѓжзѕјљњќфхцчџш",
];
const GREEK = ["αοιετσνηυρπκμλάέήίόύώς|βγδζθξφχψωϊϋΐΰ"];
const HEBREW = ["יוהלאמרבתשנםןדעכק|גזחטךסףפץצ"];
const TURKISH = ["çğıöşüâîû"];
const ALPHABETS: Record<string, readonly string[]> = {
  "Windows-1252": WESTERN,
  "ISO-8859-2": CENTRAL,
  "Windows-1250": CENTRAL,
  "Windows-1251": CYRILLIC,
  "KOI8-R": CYRILLIC,
  "ISO-8859-5": CYRILLIC,
  "ISO-8859-7": GREEK,
  "Windows-1253": GREEK,
  "Windows-1254": [...WESTERN, ...TURKISH],
  "ISO-8859-8": HEBREW,
  "Windows-1255": HEBREW,
};

/** Below this many bytes a single-byte reading holding a sign no prose uses ("¤", "¦") comes
 * after the others, as in the back end. */
const SHORT_TEXT_BYTES = 256;
const CONFIDENT_AT = 50;
/** Well-formed UTF-8 characters beyond ASCII per faulty byte (and at least) for UTF-8. */
const MOSTLY_UTF8 = 4;
const CONFIDENT_MARGIN = 20;

/** Frequent Chinese characters, simplified and traditional: real Chinese is mostly made of them,
 * while Japanese, Korean or Latin bytes read as Chinese seldom are. */
const COMMON_HANZI = new Set(
  // i18n-keep
  "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对着事其里所去行过家十用发天如然作方成者多日都三小军二无同么经法当起与好看学进种将还分此心前面又定见只主没公从知使点业本把性应开它合因由些外政四社义平形相全表间样关各重新线内数正反明原利比或但质气第向命变条结解问意建月系很情最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接较组计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处府研信记议京北东這為來個們說國時於會後對著過發軍無麼經當與學進種將還見沒從點業應開義間樣關線內數質氣變條結問並題黨員總設長頭資邊級圖統較組計別論運農幾區強決乾戰則據處記議東",
);

/** What Windows-1252 writes at 0x80-0x9F (the WHATWG table; some engines' decoders leave the
 * C1 controls there). The five bytes it leaves undefined stay C1 controls. */
const WINDOWS_1252_HIGH = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";

function decode_windows_1252(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes)
    text +=
      byte >= 0x80 && byte < 0xa0 ? WINDOWS_1252_HIGH[byte - 0x80] : String.fromCharCode(byte);
  return text;
}

function strict_decode(label: string, bytes: Uint8Array): string | null {
  if (label === "windows-1252") return decode_windows_1252(bytes);
  try {
    return new TextDecoder(label, { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** Private-use characters and C1 controls are where tables put bytes they leave undefined. */
const reads_as_text = (text: string) => !/[\u0080-\u009f\ue000-\uf8ff]/u.test(text);

/** A character East Asian text in UTF-16 is made of: CJK ideographs, kana, hangul, their
 * punctuation and full-width forms, general punctuation, printable ASCII and line breaks. */
const EAST_ASIAN_TEXT =
  /[\t\n\r\x20-\x7e\u2010-\u206f\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7a3\uf900-\ufaff\uff00-\uffef\u{20000}-\u{3134f}]/u;
/** Of the characters the head reads as, the share (in 1/100) East Asian text holds; 0 when it
 * reads as no ideograph, kana or hangul at all. */
function east_asian_share(head: Uint8Array, label: "utf-16le" | "utf-16be"): number {
  const chars = [...new TextDecoder(label, { ignoreBOM: true }).decode(head)];
  if (!chars.some((c) => (c.codePointAt(0) ?? 0) >= 0x3000 && EAST_ASIAN_TEXT.test(c))) return 0;
  return Math.floor((100 * chars.filter((c) => EAST_ASIAN_TEXT.test(c)).length) / chars.length);
}
const EAST_ASIAN_SHARE = 95;

/** UTF-16 without a mark: the ASCII characters put a zero byte in every other position, or,
 * with too little ASCII for that, one byte order reads as Chinese, Japanese or Korean text and
 * the other does not. */
export function looks_like_utf16(bytes: Uint8Array): "utf-16le" | "utf-16be" | null {
  const head = bytes.subarray(0, 8192);
  const units = Math.floor(head.length / 2);
  if (units < 2 || bytes.length % 2 !== 0 || !head.includes(0)) return null;
  let zeroLe = 0;
  let zeroBe = 0;
  for (let i = 0; i + 1 < head.length; i += 2) {
    const first = head[i] === 0;
    const second = head[i + 1] === 0;
    if (first && second) return null;
    if (second) zeroLe += 1;
    if (first) zeroBe += 1;
  }
  let label: "utf-16le" | "utf-16be" | null = null;
  if (zeroLe * 3 >= units && zeroBe * 16 <= zeroLe) label = "utf-16le";
  if (zeroBe * 3 >= units && zeroLe * 16 <= zeroBe) label = "utf-16be";
  if (label === null) {
    const little = east_asian_share(head, "utf-16le") >= EAST_ASIAN_SHARE;
    if (little === east_asian_share(head, "utf-16be") >= EAST_ASIAN_SHARE) return null;
    label = little ? "utf-16le" : "utf-16be";
  }
  return label !== null && strict_decode(label, bytes) !== null ? label : null;
}

/** Every character beyond ASCII is a letter, a mark or a sign prose uses. */
const reads_as_words = (text: string) =>
  [...text].every(
    (c) => (c.codePointAt(0) ?? 0) < 0x80 || /\p{L}|\p{M}/u.test(c) || PROSE_SIGNS.has(c),
  );

const PROSE_SIGNS = new Set("\u00a0¡£«°·»¿€‐‑‒–—―‖‗‘’‚‛“”„‟†‡•‣․‥…،؛؟");
const LETTER = /\p{L}|\p{M}/u;
const SCRIPTS = [
  /\p{sc=Latin}/u,
  /\p{sc=Cyrillic}/u,
  /\p{sc=Greek}/u,
  /\p{sc=Hebrew}/u,
  /\p{sc=Arabic}/u,
];
const script_of = (c: string) => SCRIPTS.findIndex((script) => script.test(c));
const LATIN_TABLES = new Set(["Windows-1252", "Windows-1254", "Windows-1250", "ISO-8859-2"]);

/** The words (runs of letters and marks) that read as words do, their letters in one script and
 * upper case only at their start: where each starts and ends. */
function words_of(chars: readonly string[]): [number, number][] {
  const words: [number, number][] = [];
  for (let start = 0; start < chars.length;) {
    if (!LETTER.test(chars[start] ?? "")) {
      start += 1;
      continue;
    }
    let end = start;
    while (end < chars.length && LETTER.test(chars[end] ?? "")) end += 1;
    const word = chars.slice(start, end);
    const scripts = new Set(word.map(script_of).filter((script) => script !== -1));
    const cased = word.slice(1).every((c) => !/\p{Lu}/u.test(c));
    if (scripts.size <= 1 && cased) words.push([start, end]);
    start = end;
  }
  return words;
}

/** A single-byte reading: how well each character beyond ASCII fits (0, 0.5 or 1), a letter
 * when its word reads as one in the alphabet of the table's language most letters belong to (a
 * rare letter of it counts half; any Arabic letter in an Arabic table), a sign prose
 * uses when it stands beside a letter or plain text. In a Latin table a letter also sits beside
 * an ASCII letter, a space or punctuation, as accented letters do: Chinese read there makes runs
 * of signs and letters. */
function single_byte_fits(name: string, chars: readonly string[]): number[] {
  const plain = (at: number) => /^[A-Za-z\s.,;:!?'"()-]$/.test(chars[at] ?? "");
  const beside = (at: number) => plain(at) || LETTER.test(chars[at] ?? "");
  const words = words_of(chars);
  const latin = LATIN_TABLES.has(name);
  const weight = (c: string, alphabet: string | undefined) => {
    if (alphabet === undefined) return /\p{sc=Arabic}/u.test(c) ? 1 : 0;
    const at = alphabet.indexOf(c === "İ" ? "i" : c.toLowerCase());
    if (at === -1) return 0;
    return alphabet.includes("|") && at > alphabet.indexOf("|") ? 0.5 : 1;
  };
  const wide = (c: string) => (c.codePointAt(0) ?? 0) >= 0x80;
  const fits_in = (alphabet: string | undefined) => {
    const fits = chars.map((c, at): number =>
      wide(c) && PROSE_SIGNS.has(c) && (beside(at - 1) || beside(at + 1)) ? SIGN_FIT : 0,
    );
    // A word is written in one language: each of its letters beyond ASCII is of its alphabet.
    for (const [start, end] of words) {
      // A mark belongs to the letter before it, which is no ASCII letter in these scripts.
      const weights = chars.slice(start, end).map((c, i): number => {
        if (!wide(c)) return 1;
        if (/\p{M}/u.test(c)) return wide(chars[start + i - 1] ?? "a") ? 1 : 0;
        return weight(c, alphabet);
      });
      if (weights.includes(0)) continue;
      for (let at = start; at < end; at += 1) {
        const c = chars[at] ?? "";
        if (wide(c) && (!latin || plain(at - 1) || plain(at + 1)))
          fits[at] = weights[at - start] ?? 0;
      }
    }
    return fits;
  };
  const alphabets = ALPHABETS[name];
  const options = alphabets === undefined ? [fits_in(undefined)] : alphabets.map(fits_in);
  let best = options[0] ?? [];
  for (const fits of options) if (total(fits) > total(best)) best = fits;
  return best;
}

/** A sign fits a little less than a letter: where one table reads a letter and another a quote
 * ("Ά" and "’"), the letter wins. */
const SIGN_FIT = 0.9;

const total = (values: readonly number[]) => values.reduce((sum, value) => sum + value, 0);

/** Readings are weighed by their start: a large file says no more there than its first pages. */
const WEIGHED_CHARS = 16384;

interface Reading {
  name: string;
  text: string;
  score: number;
  /** A single-byte reading's fit per character of its weighed start. */
  fits?: number[];
}

/** How much a reading looks like text of its encoding's language, 0 to 100. */
function weigh(name: string, text: string): Reading {
  const chars = [...text.slice(0, WEIGHED_CHARS)];
  const wide = chars.filter((c) => (c.codePointAt(0) ?? 0) >= 0x80);
  const reading = (value: number, fits?: number[]): Reading => ({
    name,
    text,
    score: wide.length === 0 ? 0 : Math.max(0, Math.min(100, Math.round(value * 100) / 100)),
    fits,
  });
  const share = (test: (c: string) => boolean) => wide.filter(test).length / wide.length;
  const kana = share((c) => /[\u3040-\u30ff]/u.test(c));
  const halfwidth = share((c) => /[\uff61-\uff9f]/u.test(c));
  const common = share((c) => COMMON_HANZI.has(c));
  const punctuation = share((c) => /[\u3000-\u303f\uff01-\uff5e]/u.test(c));
  if (name === "GBK" || name === "Big5") return reading(150 * common + 50 * punctuation);
  // Japanese is seldom written without kana: kanji alone are Chinese read as Japanese.
  if (name === "Shift_JIS" || name === "EUC-JP")
    return reading(100 * kana + (kana > 0 ? 60 * common : 0) + 50 * punctuation - 150 * halfwidth);
  // Korean today is written in hangul: hanja among it is Chinese read as Korean.
  if (name === "EUC-KR")
    return reading(
      100 * share((c) => /[\uac00-\ud7a3]/u.test(c)) - 100 * share((c) => /\p{sc=Han}/u.test(c)),
    );
  const fits = single_byte_fits(name, chars);
  return reading((100 * total(fits)) / wide.length, fits);
}

/** Another text read nearly as well. Two single-byte tables agree on most characters, which
 * would bring any two readings close: they are weighed where their texts differ. */
function is_rival(best: Reading, other: Reading): boolean {
  if (other.text === best.text) return false;
  if (best.fits === undefined || other.fits === undefined)
    return other.score + CONFIDENT_MARGIN > best.score;
  let own = 0;
  let theirs = 0;
  const best_chars = [...best.text.slice(0, WEIGHED_CHARS)];
  const other_chars = [...other.text.slice(0, WEIGHED_CHARS)];
  best_chars.forEach((c, at) => {
    if (c === other_chars[at]) return;
    own += best.fits?.[at] ?? 0;
    theirs += other.fits?.[at] ?? 0;
  });
  return 100 * theirs + CONFIDENT_MARGIN * own >= 100 * own;
}

/** A file's text decoded as the back end decodes one it reads. */
export function decode_file_text(bytes: Uint8Array): FileText {
  const marked = (a: number, b: number) => bytes[0] === a && bytes[1] === b;
  if (marked(0xff, 0xfe)) return { text: new TextDecoder("utf-16le").decode(bytes), lossy: false };
  if (marked(0xfe, 0xff)) return { text: new TextDecoder("utf-16be").decode(bytes), lossy: false };
  if (marked(0xef, 0xbb) && bytes[2] === 0xbf)
    return { text: new TextDecoder("utf-8").decode(bytes), lossy: false };
  const utf16 = looks_like_utf16(bytes);
  if (utf16 !== null) return { text: new TextDecoder(utf16).decode(bytes), lossy: false };
  const utf8 = strict_decode("utf-8", bytes);
  if (utf8 !== null) return { text: utf8, lossy: false };
  // UTF-8 with a few stray bytes stays UTF-8, as in the back end.
  const lossy = new TextDecoder("utf-8").decode(bytes);
  const wide = [...lossy].filter((c) => c > "\u007f" && c !== "\ufffd").length;
  const faulty = [...lossy].filter((c) => c === "\ufffd").length;
  if (wide >= MOSTLY_UTF8 && wide >= MOSTLY_UTF8 * faulty) return { text: lossy, lossy: true };

  const readings: Reading[] = [];
  for (const [name, label] of LEGACY_ENCODINGS) {
    const text = strict_decode(label, bytes);
    if (text === null || !reads_as_text(text)) continue;
    const signs = !MULTI_BYTE.has(name) && bytes.length < SHORT_TEXT_BYTES && !reads_as_words(text);
    const reading = weigh(name, text);
    if (signs) reading.score -= 100;
    // The back end's detector names the other single-byte tables only for text that reads as
    // their languages.
    if (reading.score < CONFIDENT_AT && !MULTI_BYTE.has(name) && name !== "Windows-1252") continue;
    readings.push(reading);
  }
  // A stable sort keeps the order for ties.
  readings.sort((a, b) => b.score - a.score);
  const best = readings[0];
  if (best === undefined) return { text: lossy, lossy: true };
  const rival = readings.find((other) => is_rival(best, other));
  // As ICU, which cannot rank ten double-byte characters or fewer, nor a table by one or two
  // accented letters. The back end tells the other single-byte tables apart by letter statistics
  // this reading lacks: it is never sure of them.
  const high = [...best.text].filter((c) => c > "\u007f").length;
  const few = best.name === "Windows-1252" ? high < 3 : high <= 10;
  const unsure = !MULTI_BYTE.has(best.name) && best.name !== "Windows-1252";
  const guessed = best.score < CONFIDENT_AT || rival !== undefined || few || unsure;
  const gb18030 = best.name === "GBK" && !gbk_writes_back(bytes);
  return { text: best.text, lossy: false, encoding: gb18030 ? "GB18030" : best.name, guessed };
}

/** Whether GBK's encoder writes these bytes back: it has no four-byte forms, writes "€" as 0x80
 * (not A2 E3) and U+3000 as A1 A1 (not A3 A0). Otherwise the back end names them GB18030. */
function gbk_writes_back(bytes: Uint8Array): boolean {
  for (let i = 0; i < bytes.length;) {
    const lead = bytes[i] ?? 0;
    if (lead < 0x81) {
      i += 1;
      continue;
    }
    const next = bytes[i + 1] ?? 0;
    if (next >= 0x30 && next <= 0x39) return false;
    if ((lead === 0xa2 && next === 0xe3) || (lead === 0xa3 && next === 0xa0)) return false;
    i += 2;
  }
  return true;
}
