// Replacing the editor's text from outside with the smallest change, so the cursor keeps its place.
import type { EditorState, TransactionSpec } from '@codemirror/state';
import { externalChange } from './setup';

/** The change from the editor's text to `next`, touching only the differing middle; null when equal. */
export function replaceDoc(state: EditorState, next: string): TransactionSpec | null {
  const cur = state.doc.toString();
  if (cur === next) return null;
  let start = 0;
  const max = Math.min(cur.length, next.length);
  while (start < max && cur.charCodeAt(start) === next.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && cur.charCodeAt(cur.length - 1 - end) === next.charCodeAt(next.length - 1 - end)) end++;
  return {
    changes: { from: start, to: cur.length - end, insert: next.slice(start, next.length - end) },
    annotations: externalChange.of(true),
  };
}
