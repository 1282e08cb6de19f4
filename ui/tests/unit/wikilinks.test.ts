import { describe, expect, it } from 'vitest';
import { codeRanges, linkKey, newNotePathFor, readLinks, resolveLink, wikiLinksIn } from '../../src/lib/text/wikilinks';

// Each link as "target#anchor|display", with "!" in front of an embed (the server's tests read the same way).
const shown = (text: string) =>
  readLinks(text).map((l) => `${l.embed ? '!' : ''}${l.target}${l.anchor ? `#${l.anchor}` : ''}${l.display ? `|${l.display}` : ''}`);

describe('readLinks', () => {
  it('reads links as other markdown tools write them', () => {
    const cases: [string, string, string[]][] = [
      ['plain', 'see [[Plan]] now', ['Plan']],
      ['display', '[[Plan|the plan]]', ['Plan|the plan']],
      ['heading', '[[Plan#Goals for 2026]]', ['Plan#Goals for 2026']],
      ['block reference', '[[Plan#^a1b2c3]]', ['Plan#^a1b2c3']],
      ['table cell alias', '| [[Plan\\|the plan]] | x |', ['Plan|the plan']],
      ['table cell heading alias', '| [[Plan#Goals\\|g]] |', ['Plan#Goals|g']],
      ['blanks around the target', '[[ Plan ]] [[ Plan # Goals ]]', ['Plan', 'Plan#Goals']],
      ['path', '[[Projects/Plan]] [[Plan.md]]', ['Projects/Plan', 'Plan.md']],
      ['embed', '![[Plan]] ![[pic.png|200]]', ['!Plan', '!pic.png|200']],
      ['link within the note', '[[#Goals]] [[#^id|x]]', []],
      ['never spans lines', '[[\nPlan]] [[Pl\nan]]', []],
      ['empty', '[[]] [[ ]] [[ | x]]', []],
      ['bracket inside', '[[a]b]]', []],
      ['inner opening wins', '[[a [[b]]', ['b']],
      ['inline code', '`[[Plan]]` and ``x [[Plan]]`` but [[Real]]', ['Real']],
      ['fenced code', '```\n[[Plan]]\n```\n~~~md\n[[Plan]]\n~~~\n[[After]]', ['After']],
      ['unclosed fence', '```\n[[Plan]]', []],
      ['CRLF', '[[Plan]]\r\n[[Other]]\r\n', ['Plan', 'Other']],
      ['non-ASCII', '[[日記#見出し]]', ['日記#見出し']],
    ];
    for (const [name, text, want] of cases) expect(shown(text), name).toEqual(want);
  });

  it('points at the bytes of the link and its target', () => {
    const text = 'a ![[ Old#h\\|x]] b';
    const [l] = readLinks(text);
    expect([l.from, l.to]).toEqual([2, text.indexOf(']]') + 2]);
    expect(text.slice(l.targetFrom, l.targetFrom + l.target.length)).toBe('Old');
  });

  it('finds code the way the server does', () => {
    const cases: [string, string, [number, number][]][] = [
      ['span', 'a `b` c', [[2, 5]]],
      ['unmatched run is text', 'a ` b', []],
      ['span stops at a blank line', '`a\nb` `c\n\nd`', [[0, 5]]],
      ['fence through its closing line end', 'x\n```\n#a\n```\ny', [[2, 13]]],
      ['backticks in the info string open no fence', '``` a`b\nx', []],
    ];
    for (const [name, text, want] of cases) expect(codeRanges(text), name).toEqual(want);
  });

  it('leaves embeds out of the line reading the editor marks', () => {
    expect(wikiLinksIn('![[pic.png]] [[Plan]]').map((l) => l.target)).toEqual(['Plan']);
  });
});

describe('resolveLink', () => {
  const paths = ['Projects/Plan.md', 'Plan.md', 'Archive/Old/Plan.md', 'plan notes.md', 'Dailies/2026-05-24.md',
    'System/ChatLog/2026-05-24.md', 'Ab/X.md', 'Cd/X.md', 'Deep/Quorafind.md', 'Obsidian.md'];
  const aliases = { 'Obsidian.md': ['Obsi', 'The App'], 'plan notes.md': ['Plan'] };
  it('opens the note the server resolves the target to', () => {
    const cases: [string, string | null][] = [
      ['Plan', 'Plan.md'],
      [' Plan ', 'Plan.md'],
      ['Projects/Plan', 'Projects/Plan.md'], // a spelled folder picks among the same names
      ['old/plan.md', 'Archive/Old/Plan.md'],
      ['Elsewhere/Plan', 'Plan.md'], // a folder that matches nothing: by name
      ['Plan.MD', 'Plan.md'],
      ['plan', 'Plan.md'], // letter case aside
      ['quorafind', 'Deep/Quorafind.md'],
      ['Plan#Goals', 'Plan.md'],
      ['Plan#^b1', 'Plan.md'],
      ['obsi', 'Obsidian.md'], // an alias
      ['The App#Intro', 'Obsidian.md'],
      ['2026-05-24', 'Dailies/2026-05-24.md'],
      ['X', 'Ab/X.md'], // equal length: the first listed
      ['Missing', null],
      ['', null],
    ];
    for (const [target, want] of cases) expect(resolveLink(target, paths, aliases), target).toBe(want);
  });

  it('places a note for a missing link at the vault root under the link name', () => {
    expect(linkKey('Projects/New idea.md')).toBe('New idea');
    expect(linkKey('New idea#Part')).toBe('New idea');
    expect(newNotePathFor('Projects/New idea.md')).toBe('New idea.md');
    expect(newNotePathFor('New idea#^b1')).toBe('New idea.md');
    expect(newNotePathFor('  ')).toBeNull();
  });
});
