// Settings that hold a JSON list of records: a damaged value reads as an empty list, and items
// that are not objects are skipped.

export function setting_records(text: string | undefined): Record<string, unknown>[] {
  if (text === undefined) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (item): item is Record<string, unknown> => typeof item === "object" && item !== null,
  );
}
