// The drag payload of a gallery cell, so a picture can be dropped into the chat entry.
import type { MediaItem } from '../api/media';

/** Data type carried by a dragged gallery cell: JSON {rel_path, basename, kind}. */
export const MEDIA_DRAG_TYPE = 'application/x-ossel-media';

export function mediaPayload(it: MediaItem): string {
  return JSON.stringify({ rel_path: it.rel_path, basename: it.basename, kind: it.kind });
}

/** Reads a payload back; anything malformed is no payload. */
export function readMediaPayload(text: string): { rel_path: string; basename: string; kind: string } | null {
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (typeof v.rel_path !== 'string' || typeof v.basename !== 'string' || typeof v.kind !== 'string') return null;
    return { rel_path: v.rel_path, basename: v.basename, kind: v.kind };
  } catch {
    return null;
  }
}
