// Pasted or dropped image files are uploaded and embedded where the cursor is when the reply comes.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { blobBase64 } from '../util/blob';
import { insertEmbed } from './image_insert';
import { servicesOf } from './services';

function imageFiles(list: Iterable<File>): File[] {
  return [...list].filter((f) => f.type.startsWith('image/'));
}

async function upload(view: EditorView, file: File): Promise<void> {
  try {
    const path = await servicesOf(view.state).uploadImage(file.name || 'paste.png', await blobBase64(file));
    insertEmbed(view, path);
  } catch (e) {
    console.warn('[ossel] media upload failed', e);
  }
}

/** Image paste and drop handling. */
export function imagePasteDrop(): Extension {
  return EditorView.domEventHandlers({
    paste(e, view) {
      const items = [...(e.clipboardData?.items ?? [])]
        .filter((i) => i.kind === 'file')
        .map((i) => i.getAsFile())
        .filter((f): f is File => f !== null);
      const files = imageFiles(items);
      if (!files.length) return false;
      e.preventDefault();
      for (const f of files) void upload(view, f);
      return true;
    },
    drop(e, view) {
      const files = imageFiles(e.dataTransfer?.files ?? []);
      if (!files.length) return false;
      e.preventDefault();
      for (const f of files) void upload(view, f);
      return true;
    },
    dragover(e) {
      e.preventDefault();
      return false;
    },
  });
}
