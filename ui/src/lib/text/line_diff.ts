// Line diff of two texts (Myers' O((N+M)D) algorithm over lines), and the hunks a reader sees:
// changed lines with a little unchanged context, long unchanged runs folded.

export type DiffLine = { kind: 'same' | 'add' | 'del'; text: string };
export type DiffHunk = { kind: 'lines'; lines: DiffLine[] } | { kind: 'fold'; count: number };

/** Past this many differing lines the middle is shown as removed and added whole: cheap and still true. */
const MAX_EDITS = 1000;

/** The lines of a text, without the empty one after a final line break; a CRLF line keeps its "\r". */
export function splitLines(text: string): string[] {
  if (text === '') return [];
  return (text.endsWith('\n') ? text.slice(0, -1) : text).split('\n');
}

/** The shortest edit turning `a` into `b`: every line of either, in order, marked same, del or add. */
export function diffLines(a: readonly string[], b: readonly string[]): DiffLine[] {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const out: DiffLine[] = a.slice(0, start).map((text) => ({ kind: 'same', text }));
  out.push(...middle(a.slice(start, endA), b.slice(start, endB)));
  out.push(...a.slice(endA).map((text): DiffLine => ({ kind: 'same', text })));
  return out;
}

function middle(a: readonly string[], b: readonly string[]): DiffLine[] {
  const n = a.length;
  const m = b.length;
  const whole = (): DiffLine[] => [
    ...a.map((text): DiffLine => ({ kind: 'del', text })),
    ...b.map((text): DiffLine => ({ kind: 'add', text })),
  ];
  if (n === 0 || m === 0) return whole();
  const max = Math.min(n + m, MAX_EDITS);
  const off = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return whole();
  // Walk the recorded fronts back from the end, collecting the path in reverse.
  const rev: DiffLine[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const vd = trace[d];
    const k = x - y;
    const down = k === -d || (k !== d && vd[off + k - 1] < vd[off + k + 1]);
    const prevK = down ? k + 1 : k - 1;
    const prevX = vd[off + prevK];
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) rev.push({ kind: 'same', text: a[--x] }), y--;
    if (down) rev.push({ kind: 'add', text: b[--y] });
    else rev.push({ kind: 'del', text: a[--x] });
  }
  while (x > 0 && y > 0) rev.push({ kind: 'same', text: a[--x] }), y--;
  return rev.reverse();
}

/** Groups a diff for reading: changes with `context` unchanged lines around them, the rest folded. */
export function diffHunks(lines: readonly DiffLine[], context = 2): DiffHunk[] {
  const keep = lines.map(() => false);
  lines.forEach((l, i) => {
    if (l.kind === 'same') return;
    for (let j = Math.max(0, i - context); j <= Math.min(lines.length - 1, i + context); j++) keep[j] = true;
  });
  const out: DiffHunk[] = [];
  let i = 0;
  while (i < lines.length) {
    const j = runEnd(keep, i);
    if (keep[i]) out.push({ kind: 'lines', lines: lines.slice(i, j) });
    else out.push({ kind: 'fold', count: j - i });
    i = j;
  }
  return out;
}

/** Where the run of equal flags starting at `from` ends. */
function runEnd(keep: readonly boolean[], from: number): number {
  let i = from;
  while (i < keep.length && keep[i] === keep[from]) i++;
  return i;
}
