import { describe, expect, it } from 'vitest';
import { leaveEmphasis, toggleHeading, toggleMarker } from '../../src/lib/editor/formatting';
import { insertTaskBox } from '../../src/lib/editor/checkbox_shortcut';
import { embedInsertion } from '../../src/lib/editor/image_insert';
import { replaceDoc } from '../../src/lib/editor/doc_sync';
import { deleteLineAt, toggleTaskAt, urlAt } from '../../src/lib/editor/pointer';
import { marked, run, stateOf } from './editor_helpers';

describe('emphasis toggles', () => {
  it('wraps, unwraps and inserts markers', () => {
    const cases = [
      { name: 'bold a word selected with spaces', cmd: toggleMarker('**'), text: 'say« word »now', want: 'say **«word»** now' },
      { name: 'unbold restores the text', cmd: toggleMarker('**'), text: 'say **«word»** now', want: 'say «word» now' },
      { name: 'italic', cmd: toggleMarker('*'), text: '«x»', want: '*«x»*' },
      { name: 'strike', cmd: toggleMarker('~~'), text: 'a «b c» d', want: 'a ~~«b c»~~ d' },
      { name: 'empty selection inserts a pair', cmd: toggleMarker('**'), text: 'ab‸', want: 'ab**‸**' },
      { name: 'white space only does nothing', cmd: toggleMarker('**'), text: 'a«  »b', want: 'a«  »b' },
      { name: 'marker at the start of the document', cmd: toggleMarker('*'), text: '«a»*', want: '*«a»**' },
    ];
    for (const c of cases) expect(run(c.cmd, c.text), c.name).toBe(c.want);
  });

  it('bold twice gives back the original text', () => {
    let s = run(toggleMarker('**'), 'say« word »now')!;
    s = run(toggleMarker('**'), s)!;
    expect(s).toBe('say «word» now');
  });
});

describe('heading toggles', () => {
  it('sets, changes and removes heading prefixes', () => {
    const cases = [
      { name: 'plain line to level 2', level: 2, text: 'Ti‸tle', want: '## Ti‸tle' },
      { name: 'level 1 to level 2', level: 2, text: '# Ti‸tle', want: '## Ti‸tle' },
      { name: 'level 2 again removes it', level: 2, text: '## Ti‸tle', want: 'Ti‸tle' },
      { name: 'level 6 to level 4', level: 4, text: '###### x‸', want: '#### x‸' },
      { name: 'hashes without a space are text', level: 1, text: '#tag‸', want: '# #tag‸' },
      { name: 'only the cursor line', level: 3, text: 'a\nb‸\nc', want: 'a\n### b‸\nc' },
    ];
    for (const c of cases) expect(run(toggleHeading(c.level), c.text), c.name).toBe(c.want);
  });
});

describe('checkbox shortcut', () => {
  it('turns "[]" at the start of a line into a task', () => {
    const cases = [
      { name: 'indented', text: '  []‸', want: '  - [ ] ‸' },
      { name: 'second line', text: 'x\n[]‸', want: 'x\n- [ ] ‸' },
      { name: 'text before', text: 'a []‸', want: null },
      { name: 'not at the cursor', text: '[]x‸', want: null },
    ];
    for (const c of cases) expect(run(insertTaskBox, c.text), c.name).toBe(c.want);
  });
});

describe('leaving an emphasis on Enter', () => {
  it('moves the emphasis to its own line at its edges', () => {
    const cases = [
      { name: 'after the closing mark', text: 'say **bold**‸', want: 'say **bold**\n‸' },
      { name: 'inside the closing mark', text: 'say **bold*‸*', want: 'say **bold**\n‸' },
      { name: 'before the opening mark ends', text: 'say *‸*bold**', want: 'say ‸\n**bold**' },
      { name: 'strikethrough end', text: '~~gone~~‸ x', want: '~~gone~~\n‸ x' },
      { name: 'in the middle: normal Enter', text: '**bo‸ld**', want: null },
      { name: 'no emphasis', text: 'plain‸', want: null },
    ];
    for (const c of cases) expect(run(leaveEmphasis, c.text), c.name).toBe(c.want);
  });
});

describe('pointer changes', () => {
  it('flips a task state character', () => {
    const cases = [
      { name: 'open', text: '- [ ] a', pos: 3, want: '- [x] a' },
      { name: 'done', text: '  * [X] a', pos: 5, want: '  * [ ] a' },
    ];
    for (const c of cases) {
      const s = stateOf(c.text + '‸');
      expect(s.update(toggleTaskAt(s, c.pos)!).state.doc.toString(), c.name).toBe(c.want);
    }
    expect(toggleTaskAt(stateOf('- [y] a‸'), 3)).toBeNull();
  });

  it('removes the whole line of an embed with its line break', () => {
    const cases = [
      { name: 'middle line', text: 'a\n![[m/x.png]]\nb‸', pos: 4, want: 'a\n‸b' },
      { name: 'last line', text: 'a\n![[m/x.png]]‸', pos: 4, want: 'a\n‸' },
    ];
    for (const c of cases) {
      const s = stateOf(c.text);
      expect(marked(s.update(deleteLineAt(s, c.pos)).state), c.name).toBe(c.want);
    }
  });

  it('finds the URL under the pointer', () => {
    const cases = [
      { name: 'markdown link', text: 'see [site](https://a.example/x) now', at: 6, want: 'https://a.example/x' },
      { name: 'autolink', text: 'see <https://b.example> now', at: 10, want: 'https://b.example' },
      { name: 'bare url in text', text: 'go https://c.example/p?q=1 then', at: 12, want: 'https://c.example/p?q=1' },
      { name: 'nothing', text: 'no link here', at: 3, want: null },
    ];
    for (const c of cases) expect(urlAt(stateOf(c.text + '‸'), c.at), c.name).toBe(c.want);
  });
});

describe('image embed insertion', () => {
  it('puts the embed on its own line', () => {
    const cases = [
      { name: 'end of a non-empty line', text: 'hello‸', want: 'hello\n![[Media/p.png]]\n‸' },
      { name: 'start of a line', text: 'a\n‸b', want: 'a\n![[Media/p.png]]\n‸b' },
      { name: 'empty document', text: '‸', want: '![[Media/p.png]]\n‸' },
    ];
    for (const c of cases) {
      const s = stateOf(c.text);
      expect(marked(s.update(embedInsertion(s, 'Media/p.png')).state), c.name).toBe(c.want);
    }
  });
});

describe('external document changes', () => {
  it('replaces only the differing middle, so the cursor keeps its place', () => {
    const cases = [
      { name: 'append after the cursor', text: 'ab‸cd', next: 'abcd\nmore', want: 'ab‸cd\nmore' },
      { name: 'insert before the cursor', text: 'one\ntwo‸', next: 'zero\none\ntwo', want: 'zero\none\ntwo‸' },
      { name: 'same text', text: 'x‸', next: 'x', want: null },
    ];
    for (const c of cases) {
      const s = stateOf(c.text);
      const spec = replaceDoc(s, c.next);
      expect(spec && marked(s.update(spec).state), c.name).toBe(c.want);
    }
  });
});
