// Colour groups the graph view shows. The server names a node's group from its name; in a vault
// where few names follow those patterns nearly every node is "misc" and the view turns one pale
// colour. Those nodes are then told apart by the top folder their note sits in, each of the
// largest folders taking a colour of its own.
import { groupColor } from './sim';

/** Colours for folders, apart from those of the named groups and from each other. */
export const FOLDER_COLORS = [0x7ee787, 0xffd166, 0xff9f6b, 0x5ee0c8, 0xff8a8a, 0xc5e86c];

const topFolder = (path: string): string => {
  const slash = path.indexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
};

/**
 * One colour per node: the named group's, or for a "misc" node its top folder's when the misc
 * nodes sit in more than one place (notes at the top level and the folders beyond the palette
 * keep the misc colour).
 */
export function nodeColors(nodes: readonly { group: string; path: string }[]): number[] {
  const count = new Map<string, number>();
  for (const n of nodes) {
    if (n.group !== 'misc') continue;
    const f = topFolder(n.path);
    count.set(f, (count.get(f) ?? 0) + 1);
  }
  const folderColor = new Map<string, number>();
  if (count.size > 1) {
    const ranked = [...count].filter(([f]) => f !== '').sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
    ranked.slice(0, FOLDER_COLORS.length).forEach(([f], i) => folderColor.set(f, FOLDER_COLORS[i]));
  }
  return nodes.map((n) => (n.group === 'misc' ? folderColor.get(topFolder(n.path)) : undefined) ?? groupColor(n.group));
}
