import { describe, expect, it } from 'vitest';
import { indentListItem, outdentListItem } from '../../src/lib/editor/list_indent';
import { run } from './editor_helpers';

describe('Tab and Shift+Tab on list items', () => {
  it('nests an item under the one above and lifts it back out', () => {
    const cases = [
      { name: 'bullet under bullet', cmd: indentListItem, text: '- a\n- b‸', want: '- a\n  - b‸' },
      { name: 'task under task lines up with the text after the marker', cmd: indentListItem, text: '- [ ] a\n- [ ] b‸', want: '- [ ] a\n  - [ ] b‸' },
      { name: 'ordered item nests under the number\'s width', cmd: indentListItem, text: '10. a\n11. b‸', want: '10. a\n    11. b‸' },
      { name: 'a second Tab needs a sibling above at the new level', cmd: indentListItem, text: '- a\n  - b\n  - c‸', want: '- a\n  - b\n    - c‸' },
      { name: 'the first item cannot nest, but Tab stays in the editor', cmd: indentListItem, text: '- a‸\n- b', want: '- a‸\n- b' },
      { name: 'not a list line: Tab is left to the page', cmd: indentListItem, text: 'plain‸', want: null },
      { name: 'a blank line ends the list above', cmd: indentListItem, text: '- a\n\n- b‸', want: '- a\n\n- b‸' },
      { name: 'several selected items move together', cmd: indentListItem, text: '- a\n- «b\n- c»', want: '- a\n  - «b\n  - c»' },
      { name: 'a selection with a plain line is not a list', cmd: indentListItem, text: '- a\n«b\n- c»', want: null },
      { name: 'outdent to the parent\'s level', cmd: outdentListItem, text: '- a\n  - b\n    - c‸', want: '- a\n  - b\n  - c‸' },
      { name: 'outdent a lone indented item to the edge', cmd: outdentListItem, text: '   * x‸', want: '* x‸' },
      { name: 'outdent at the edge keeps the key', cmd: outdentListItem, text: '- a‸', want: '- a‸' },
    ];
    for (const c of cases) expect(run(c.cmd, c.text), c.name).toBe(c.want);
  });
});
