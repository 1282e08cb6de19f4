// Widgets that stand in for task prefixes, image embeds and video lines.
import { WidgetType } from '@codemirror/view';
import { mediaFileUrl } from '../api/media';
import { cachedTitle, fetchTitle, thumbnailUrl } from '../api/video';

function removeButton(): HTMLElement {
  const x = document.createElement('button');
  x.className = 'cm-ossel-image-x';
  x.type = 'button';
  x.textContent = '×';
  x.title = 'remove embed';
  x.setAttribute('aria-label', 'remove embed');
  return x;
}

// Clicks on every widget here go to the editor's own handlers (toggle, remove, open).
abstract class ClickableWidget extends WidgetType {
  ignoreEvent() {
    return false;
  }
}

/** The checkbox in place of "- [ ] " or "- [x] ". */
export class CheckboxWidget extends ClickableWidget {
  constructor(readonly checked: boolean, readonly statePos: number) {
    super();
  }
  eq(o: CheckboxWidget) {
    return o.checked === this.checked && o.statePos === this.statePos;
  }
  toDOM() {
    const el = document.createElement('span');
    el.className = this.checked ? 'cm-ossel-checkbox done' : 'cm-ossel-checkbox';
    el.dataset.pos = String(this.statePos);
    el.setAttribute('role', 'checkbox');
    el.setAttribute('aria-checked', String(this.checked));
    return el;
  }
}

/** An image embed shown from the media route, with its remove button. */
export class ImageWidget extends ClickableWidget {
  constructor(readonly target: string) {
    super();
  }
  eq(o: ImageWidget) {
    return o.target === this.target;
  }
  toDOM() {
    const box = document.createElement('span');
    box.className = 'cm-ossel-image';
    const img = document.createElement('img');
    img.alt = this.target;
    mediaFileUrl(this.target).then(
      (src) => (img.src = src),
      (e) => console.warn('[ossel] image source unavailable:', e),
    );
    box.append(img);
    box.append(removeButton());
    return box;
  }
}

/** A card for a line that holds only a video link: thumbnail and title. */
export class VideoCardWidget extends ClickableWidget {
  constructor(readonly id: string, readonly url: string) {
    super();
  }
  eq(o: VideoCardWidget) {
    return o.id === this.id && o.url === this.url;
  }
  toDOM() {
    const card = document.createElement('span');
    card.className = 'cm-ossel-yt';
    card.dataset.url = this.url;
    const thumb = document.createElement('img');
    thumb.className = 'cm-ossel-yt-thumb';
    thumb.referrerPolicy = 'no-referrer';
    thumb.alt = '';
    let fellBack = false;
    thumb.onerror = () => {
      if (fellBack) return;
      fellBack = true;
      thumb.src = thumbnailUrl(this.id, true);
    };
    thumb.src = thumbnailUrl(this.id);
    const title = document.createElement('span');
    title.className = 'cm-ossel-yt-title';
    const known = cachedTitle(this.id);
    title.textContent = known ?? 'YouTube · loading…';
    if (known === undefined) {
      fetchTitle(this.id, this.url).then(
        (t) => {
          if (t) title.textContent = t;
        },
        () => (title.textContent = this.url),
      );
    }
    card.append(thumb, title);
    card.append(removeButton());
    return card;
  }
}
