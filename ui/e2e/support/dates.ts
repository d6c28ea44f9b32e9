// Local due-time texts relative to now, as the to-do block writes them.
const two = (value: number) => String(value).padStart(2, "0");

export function local_key(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** "YYYY-MM-DDTHH:MM" of now moved by `hours`. */
export function due_in_hours(hours: number): string {
  const at = new Date(Date.now() + hours * 3_600_000);
  return `${local_key(at)}T${two(at.getHours())}:${two(at.getMinutes())}`;
}
