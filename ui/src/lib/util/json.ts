// JSON from places that may hold anything: streamed reply lines, stored preferences.

/** `text` parsed as a JSON object, or null when it is no JSON or not an object. */
export function jsonObject(text: string): Record<string, unknown> | null {
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
