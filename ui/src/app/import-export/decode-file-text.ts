// A picked file's text read in the browser as the back end reads a file: a byte-order mark, UTF-16
// told by its zero bytes, UTF-8, else the legacy encoding whose reading looks most like text.
// The back end weighs the readings with ICU's charset detector, which a browser lacks: here the
// same readings (the same decoders, the same faults, the same order for ties) are weighed by the
// scripts they hold, so a short or ambiguous text may come out differently.

export interface FileText {
  text: string;
  /** Some bytes did not decode and show as U+FFFD. */
  lossy: boolean;
  /** The legacy encoding the text was read in, as the back end names it. */
  encoding?: string;
  /** The legacy encoding is a guess: the text may be garbled. */
  guessed?: boolean;
}

/** The browser's name of each legacy reading, in the back end's order for ties. */
const LEGACY: readonly (readonly [string, string])[] = [
  ["GBK", "gb18030"], // the same decoder; some engines' "gbk" lacks the four-byte forms
  ["Big5", "big5"],
  ["Shift_JIS", "shift_jis"],
  ["EUC-KR", "euc-kr"],
  ["EUC-JP", "euc-jp"],
  ["Windows-1252", "windows-1252"],
];

/** Below this many bytes a Latin reading holding a sign no prose uses ("¤", "¦") comes after
 * the others, as in the back end. */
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

/** UTF-16 without a mark: the ASCII characters put a zero byte in every other position. */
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
  return label !== null && strict_decode(label, bytes) !== null ? label : null;
}

/** Every character beyond ASCII is a letter, a mark or a sign prose uses. */
const reads_as_words = (text: string) =>
  [...text].every(
    (c) => (c.codePointAt(0) ?? 0) < 0x80 || /\p{L}|\p{M}/u.test(c) || PROSE_SIGNS.has(c),
  );

const PROSE_SIGNS = new Set("\u00a0¡£«°·»¿€‐‑‒–—―‖‗‘’‚‛“”„‟†‡•‣․‥…");

/** How much a reading looks like text of its encoding's language, 0 to 100. */
function score(name: string, text: string): number {
  const chars = [...text];
  const wide = chars.filter((c) => (c.codePointAt(0) ?? 0) >= 0x80);
  if (wide.length === 0) return 0;
  const share = (test: (c: string) => boolean) => wide.filter(test).length / wide.length;
  const kana = share((c) => /[\u3040-\u30ff]/u.test(c));
  const halfwidth = share((c) => /[\uff61-\uff9f]/u.test(c));
  const common = share((c) => COMMON_HANZI.has(c));
  const punctuation = share((c) => /[\u3000-\u303f\uff01-\uff5e]/u.test(c));
  let value: number;
  if (name === "GBK" || name === "Big5") value = 150 * common + 50 * punctuation;
  // Japanese is seldom written without kana: kanji alone are Chinese read as Japanese.
  else if (name === "Shift_JIS" || name === "EUC-JP")
    value = 100 * kana + (kana > 0 ? 60 * common : 0) + 50 * punctuation - 150 * halfwidth;
  // Korean today is written in hangul: hanja among it is Chinese read as Korean.
  else if (name === "EUC-KR")
    value =
      100 * share((c) => /[\uac00-\ud7a3]/u.test(c)) - 100 * share((c) => /\p{sc=Han}/u.test(c));
  else {
    // Accented letters and quotes sit beside ASCII letters, spaces or punctuation; Chinese read
    // in a Latin table makes runs of signs (and its four-byte forms hold digits).
    let fitting = 0;
    const plain = (at: number) => /^[A-Za-z\s.,;:!?'"()-]$/.test(chars[at] ?? "");
    chars.forEach((c, i) => {
      if ((c.codePointAt(0) ?? 0) < 0x80) return;
      const word = /\p{L}|\p{M}/u.test(c) || PROSE_SIGNS.has(c);
      if (word && (plain(i - 1) || plain(i + 1))) fitting += 1;
    });
    value = 100 * (fitting / wide.length);
  }
  return Math.max(0, Math.min(100, Math.round(value)));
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

  const readings: { name: string; text: string; score: number }[] = [];
  for (const [name, label] of LEGACY) {
    const text = strict_decode(label, bytes);
    if (text === null || !reads_as_text(text)) continue;
    const signs =
      name === "Windows-1252" && bytes.length < SHORT_TEXT_BYTES && !reads_as_words(text);
    readings.push({ name, text, score: score(name, text) - (signs ? 100 : 0) });
  }
  // A stable sort keeps the order for ties.
  readings.sort((a, b) => b.score - a.score);
  const best = readings[0];
  if (best === undefined) return { text: lossy, lossy: true };
  const rival = readings.find(
    (other) => other.text !== best.text && other.score + CONFIDENT_MARGIN > best.score,
  );
  // As ICU, which cannot rank ten double-byte characters or fewer, nor a table by one or two
  // accented letters.
  const high = [...best.text].filter((c) => c > "\u007f").length;
  const few = best.name === "Windows-1252" ? high < 3 : high <= 10;
  const guessed = best.score < CONFIDENT_AT || rival !== undefined || few;
  const four_byte = best.name === "GBK" && has_four_byte_form(bytes);
  return { text: best.text, lossy: false, encoding: four_byte ? "GB18030" : best.name, guessed };
}

/** GBK bytes holding a four-byte sequence, which only GB18030 has. */
function has_four_byte_form(bytes: Uint8Array): boolean {
  for (let i = 0; i < bytes.length;) {
    if ((bytes[i] ?? 0) < 0x80) {
      i += 1;
      continue;
    }
    const next = bytes[i + 1] ?? 0;
    if (next >= 0x30 && next <= 0x39) return true;
    i += 2;
  }
  return false;
}
