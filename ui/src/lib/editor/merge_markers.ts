// Merge marker lines are their own block in the note's syntax tree: "=======" under a line would
// otherwise make that line a heading, and ">>>>>>> side" a quote that runs on into the next lines.
import type { MarkdownConfig } from '@lezer/markdown';
import { isMergeMarker } from '../text/merge_markers';

/** The markdown extension that parses merge marker lines as plain `MergeMarker` blocks. */
export const MergeMarkers: MarkdownConfig = {
  defineNodes: [{ name: 'MergeMarker', block: true }],
  parseBlock: [
    {
      name: 'MergeMarker',
      before: 'LinkReference',
      parse(cx, line) {
        if (line.pos !== 0 || !isMergeMarker(line.text)) return false;
        cx.addElement(cx.elt('MergeMarker', cx.lineStart, cx.lineStart + line.text.length));
        cx.nextLine();
        return true;
      },
      // A marker ends the paragraph above it instead of underlining it.
      endLeaf: (_cx, line) => line.pos === 0 && isMergeMarker(line.text),
    },
  ],
};
