// Images for the next chat message, from pasted or dropped files, vault media, and the desktop's file drops.
import { readFileBase64 } from '../api/files';
import { readMediaFile } from '../api/media';
import { uploadMedia } from '../api/media';
import { chatStore, type PendingImage } from './chat.svelte';
import { blobToDataUrl } from '../util/blob';
import { appEvents } from './app_events';
import { layout } from './layout.svelte';
import { nav } from './navigation.svelte';

/** The prefix of a plain-text drag that carries a vault media path. */
export const MEDIA_TEXT_PREFIX = 'ossel-media:';
/** The drag data type that carries a vault media path. */
export const MEDIA_TYPE = 'application/ossel-media';

function isImage(type: string): boolean {
  return type.toLowerCase().startsWith('image/');
}

/** Attaches the image files among `files`; unreadable ones are skipped. Answers how many were offered. */
export async function attachFiles(files: readonly File[]): Promise<number> {
  const images = files.filter((f) => isImage(f.type));
  if (images.length === 0) return 0;
  layout.openChat();
  const read: PendingImage[] = [];
  for (const f of images) {
    try {
      read.push({ name: f.name || 'paste.png', dataUrl: await blobToDataUrl(f) });
    } catch (e) {
      console.warn('[ossel] attachment skipped:', f.name, e);
    }
  }
  chatStore.addPendingImages(read);
  return images.length;
}

/** Attaches a vault media file when the server says it is an image; other types are skipped. */
export async function attachMediaPath(path: string): Promise<void> {
  try {
    const blob = await readMediaFile(path);
    if (!isImage(blob.type)) return;
    const name = path.split('/').filter(Boolean).pop() || 'media.png';
    chatStore.addPendingImages([{ name, dataUrl: await blobToDataUrl(blob) }]);
    layout.openChat();
  } catch (e) {
    console.warn('[ossel] media attachment failed:', path, e);
  }
}

/**
 * Files dropped from the desktop: uploaded to the gallery in the media view, embedded in the open note in
 * the note view (images only), attached to the next chat message everywhere else.
 */
export async function handleShellDrop(paths: readonly string[]): Promise<void> {
  const files: { name: string; mime: string; data: string }[] = [];
  for (const p of paths) {
    try {
      files.push(await readFileBase64(p));
    } catch (e) {
      console.warn('[ossel] dropped file skipped:', p, e);
    }
  }
  if (files.length === 0) return;
  if (nav.view === 'media') {
    for (const f of files) {
      try {
        await uploadMedia(f.name, f.data);
      } catch (e) {
        console.warn('[ossel] media upload failed:', f.name, e);
      }
    }
    appEvents.emit('media-changed', undefined);
    return;
  }
  const images = files.filter((f) => isImage(f.mime));
  if (nav.view === 'note') {
    for (const f of images) {
      try {
        const path = await uploadMedia(f.name, f.data);
        appEvents.emit('insert-image', { path });
      } catch (e) {
        console.warn('[ossel] media upload failed:', f.name, e);
      }
    }
    return;
  }
  chatStore.addPendingImages(images.map((f) => ({ name: f.name, dataUrl: `data:${f.mime};base64,${f.data}` })));
  layout.openChat();
}

/** Listens for the shell's file drops; answers the unsubscribe function. */
export function subscribeShellDrops(): () => void {
  const onDrop = (e: Event) => {
    const paths = (e as CustomEvent<{ paths?: unknown }>).detail?.paths;
    if (Array.isArray(paths)) void handleShellDrop(paths.filter((p): p is string => typeof p === 'string'));
  };
  window.addEventListener('ossel-file-drop', onDrop);
  return () => window.removeEventListener('ossel-file-drop', onDrop);
}

/** Lets plain-text drags land anywhere in the window and attaches "ossel-media:" payloads. */
export function installWindowDrops(): () => void {
  const onOver = (e: DragEvent) => {
    if (e.dataTransfer?.types.includes('text/plain')) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    if (e.defaultPrevented) return; // an editor or the entry box took it
    const text = e.dataTransfer?.getData('text/plain') ?? '';
    if (!text.startsWith(MEDIA_TEXT_PREFIX)) return;
    e.preventDefault();
    void attachMediaPath(text.slice(MEDIA_TEXT_PREFIX.length).trim());
  };
  window.addEventListener('dragover', onOver);
  window.addEventListener('drop', onDrop);
  return () => {
    window.removeEventListener('dragover', onOver);
    window.removeEventListener('drop', onDrop);
  };
}
