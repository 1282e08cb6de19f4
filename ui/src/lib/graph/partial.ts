// The note under a graph trimmed to its best-connected part.

/** "120 of 2,000 notes — the most linked" when fewer are shown than exist; empty otherwise. */
export function partialGraphText(shown: number, total: number | undefined): string {
  if (typeof total !== 'number' || !(total > shown)) return '';
  const n = (x: number) => x.toLocaleString('en-US');
  return `${n(shown)} of ${n(total)} notes — the most linked`;
}
