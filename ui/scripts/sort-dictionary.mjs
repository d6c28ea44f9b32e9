// Sorts the English dictionary (src/lib/i18n/en.json) and writes it back one entry per line.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const file = join(dirname(fileURLToPath(import.meta.url)), "../src/lib/i18n/en.json");
const entries = Object.entries(JSON.parse(readFileSync(file, "utf8")));
entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
const lines = entries.map(
  ([key, english]) => `  ${JSON.stringify(key)}: ${JSON.stringify(english)}`,
);
writeFileSync(file, `{\n${lines.join(",\n")}\n}\n`);
