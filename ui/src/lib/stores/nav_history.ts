// A browser-like back/forward list: visiting drops what lay ahead, going back and forth moves along it.

export class NavHistory<T> {
  #items: T[] = [];
  #at = -1;

  /** `same` says two entries are one place (a visit of the current place adds nothing). */
  constructor(
    private readonly same: (a: T, b: T) => boolean,
    private readonly cap = 100,
  ) {}

  /** The place shown now, if any. */
  get current(): T | undefined {
    return this.#items[this.#at];
  }

  visit(place: T): void {
    const here = this.current;
    if (here !== undefined && this.same(here, place)) return;
    this.#items.splice(this.#at + 1);
    this.#items.push(place);
    if (this.#items.length > this.cap) this.#items.splice(0, this.#items.length - this.cap);
    this.#at = this.#items.length - 1;
  }

  /** The previous place, now current; undefined (and nothing moves) at the start. */
  back(): T | undefined {
    if (this.#at <= 0) return undefined;
    return this.#items[--this.#at];
  }

  /** The next place, now current; undefined (and nothing moves) at the end. */
  forward(): T | undefined {
    if (this.#at >= this.#items.length - 1) return undefined;
    return this.#items[++this.#at];
  }
}
