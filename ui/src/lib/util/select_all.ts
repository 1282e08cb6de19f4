// Edit fields that open for typing: focused as they appear, with what they hold selected.

/** An attachment for such a field. */
export function selectAll(el: HTMLInputElement): void {
  el.focus();
  el.select();
}
