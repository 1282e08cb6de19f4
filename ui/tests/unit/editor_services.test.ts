// @vitest-environment happy-dom
// Editor extensions run alone in a real EditorView: everything they need from the app comes
// through the services facet, here stand-ins a test controls.
import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdown } from '@codemirror/lang-markdown';
import { wikiLinks } from '../../src/lib/editor/wikilinks';
import { editorServices, NO_SERVICES, type EditorServices } from '../../src/lib/editor/services';

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

function editor(doc: string, services: Partial<EditorServices>, cursor = doc.length): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc,
      selection: { anchor: cursor },
      extensions: [markdown(), wikiLinks(), editorServices.of({ ...NO_SERVICES, ...services })],
    }),
  });
  views.push(view);
  return view;
}

/** Each marked link's text, with "?" after a link to a missing note. */
function marks(view: EditorView): string[] {
  return [...view.dom.querySelectorAll('.cm-ossel-wikilink')].map((el) => el.textContent + (el.classList.contains('missing') ? '?' : ''));
}

/** A promise with its resolve at hand. */
function deferred<T>(): { promise: Promise<T>; resolve: (v: T) => void } {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('wiki link marks with stand-in services', () => {
  it('marks links to missing notes apart, by the paths and aliases the services know', () => {
    const cases: { name: string; paths: string[]; aliases?: Record<string, string[]>; want: string[] }[] = [
      { name: 'one found, one missing', paths: ['Alpha.md'], want: ['Alpha', 'Beta?'] },
      { name: 'found in a folder', paths: ['Work/Beta.md', 'Alpha.md'], want: ['Alpha', 'Beta'] },
      { name: 'found by alias', paths: ['Alpha.md', 'Other.md'], aliases: { 'Other.md': ['Beta'] }, want: ['Alpha', 'Beta'] },
      { name: 'empty vault', paths: [], want: ['Alpha?', 'Beta?'] },
    ];
    for (const c of cases) {
      const view = editor('see [[Alpha]] and [[Beta]]\n', { knownPaths: () => c.paths, knownAliases: () => c.aliases ?? {} });
      expect(marks(view), c.name).toEqual(c.want);
    }
  });

  it('asks for the note list once when none is known, and marks missing links when it arrives', async () => {
    let known: string[] | null = null;
    let asked = 0;
    const list = deferred<readonly string[]>();
    const view = editor('[[Alpha]] [[Beta]]\n\nend', {
      knownPaths: () => known,
      loadPaths: () => {
        asked++;
        return list.promise;
      },
    });
    // Unknown yet: links are marked, none as missing.
    expect(marks(view)).toEqual(['Alpha', 'Beta']);
    view.dispatch({ selection: { anchor: 0 } });
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    expect(asked).toBe(1);
    known = ['Beta.md'];
    list.resolve(known);
    await list.promise;
    await Promise.resolve();
    expect(marks(view)).toEqual(['Alpha?', 'Beta']);
  });

  it('moves the cursor to the heading a followed link named, once, when the note shows it', async () => {
    const cases: { name: string; anchor: string | null; doc: string; at: number | null }[] = [
      { name: 'heading found', anchor: 'Plans', doc: 'intro\n## Plans\nbody', at: 6 },
      { name: 'heading case and spacing differ', anchor: 'my  plans', doc: 'x\n# My Plans #\n', at: 2 },
      { name: 'no such heading here', anchor: 'Elsewhere', doc: 'intro\n## Plans\n', at: null },
      { name: 'nothing pending', anchor: null, doc: '## Plans\n', at: null },
    ];
    for (const c of cases) {
      let pending = c.anchor;
      let cleared = 0;
      const view = editor(c.doc, {
        pendingAnchor: () => pending,
        clearPendingAnchor: () => {
          cleared++;
          pending = null;
        },
      }, c.doc.length);
      await Promise.resolve();
      expect(cleared, c.name).toBe(c.at === null ? 0 : 1);
      expect(view.state.selection.main.head, c.name).toBe(c.at ?? c.doc.length);
    }
  });
});
