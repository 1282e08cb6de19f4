// The public video service: address forms, thumbnails and the oEmbed title (asked by the page only).

const HOST = String.raw`(?:www\.|m\.)?`;
/** A line that is nothing but a video link; group 1 is the id. */
export const VIDEO_LINE = new RegExp(
  String.raw`^https?://(?:${HOST}youtube\.com/watch\?v=|${HOST}youtube\.com/shorts/|${HOST}youtu\.be/)([A-Za-z0-9_-]{11})(?:[?&]\S*)?$`,
  'i',
);

/** The video id when the whole (trimmed) line is a video link. */
export function videoIdOf(line: string): string | null {
  const m = VIDEO_LINE.exec(line.trim());
  return m ? m[1] : null;
}

export function thumbnailUrl(id: string, fallback = false): string {
  return `https://i.ytimg.com/vi/${id}/${fallback ? 'mqdefault' : 'maxresdefault'}.jpg`;
}

const titles = new Map<string, string>();
const asked = new Map<string, Promise<string | null>>();

/** A cached title, if known. */
export function cachedTitle(id: string): string | undefined {
  return titles.get(id);
}

/**
 * Asks the oEmbed endpoint once per id per page life. Resolves with the title, null when the reply
 * had none, and rejects when the request failed.
 */
export function fetchTitle(id: string, url: string): Promise<string | null> {
  let p = asked.get(id);
  if (!p) {
    p = (async () => {
      const q = new URLSearchParams({ url, format: 'json' });
      const res = await fetch(`https://www.youtube.com/oembed?${q}`, { referrerPolicy: 'no-referrer' });
      if (!res.ok) return null;
      const body = (await res.json().catch(() => null)) as { title?: unknown } | null;
      if (body && typeof body.title === 'string' && body.title) {
        titles.set(id, body.title);
        return body.title;
      }
      return null;
    })();
    asked.set(id, p);
  }
  return p;
}
