import { describe, expect, it } from 'vitest';
import { mergeCopy, mergeWithMarkers, pickBase, unionLines } from '../../src/lib/text/merge';

describe('merging a conflict copy three ways', () => {
  const base = '# Plan\n\nintro\nmiddle\nend\n';
  it('keeps both sides and writes markers only where they cannot be settled', () => {
    const cases = [
      {
        name: 'different lines changed',
        mine: '# Plan\n\nintro mine\nmiddle\nend\n',
        theirs: '# Plan\n\nintro\nmiddle\nend theirs\n',
        want: '# Plan\n\nintro mine\nmiddle\nend theirs\n',
        conflicts: 0,
      },
      {
        name: 'lines added at both ends',
        mine: 'top\n# Plan\n\nintro\nmiddle\nend\n',
        theirs: '# Plan\n\nintro\nmiddle\nend\nbottom\n',
        want: 'top\n# Plan\n\nintro\nmiddle\nend\nbottom\n',
        conflicts: 0,
      },
      {
        name: 'one side appends right after a line the other edited',
        mine: '# Plan\n\nintro\nmiddle\nend, edited\n',
        theirs: '# Plan\n\nintro\nmiddle\nend\nappended\n',
        want: '# Plan\n\nintro\nmiddle\nend, edited\nappended\n',
        conflicts: 0,
      },
      {
        name: 'the same line changed both ways',
        mine: '# Plan\n\nintro\nmiddle A\nend\n',
        theirs: '# Plan\n\nintro\nmiddle B\nend\n',
        want: '# Plan\n\nintro\n<<<<<<< this note\nmiddle A\n=======\nmiddle B\n>>>>>>> other device\nend\n',
        conflicts: 1,
      },
      {
        name: 'one side deleted a line the other changed',
        mine: '# Plan\n\nintro\nend\n',
        theirs: '# Plan\n\nintro\nmiddle changed\nend\n',
        want: '# Plan\n\nintro\n<<<<<<< this note\n=======\nmiddle changed\n>>>>>>> other device\nend\n',
        conflicts: 1,
      },
      { name: 'only the copy changed', mine: base, theirs: base + 'more\n', want: base + 'more\n', conflicts: 0 },
    ];
    for (const c of cases) {
      expect(mergeWithMarkers(base, c.mine, c.theirs), c.name).toEqual({ text: c.want, conflicts: c.conflicts });
    }
  });
});

describe('line union', () => {
  it('keeps every line of both once, the note first where they differ', () => {
    const cases = [
      { name: 'disjoint additions', mine: 'a\nb\nmine\n', theirs: 'a\nb\ntheirs\n', want: 'a\nb\nmine\ntheirs\n' },
      { name: 'shared lines once', mine: 'x\ny\n', theirs: 'x\ny\n', want: 'x\ny\n' },
      { name: 'a line only the copy has in the middle', mine: 'a\nc\n', theirs: 'a\nb\nc\n', want: 'a\nb\nc\n' },
      { name: 'no final line break on either', mine: 'a\nm', theirs: 'a\nt', want: 'a\nm\nt' },
      { name: 'empty note', mine: '', theirs: 't\n', want: 't\n' },
    ];
    for (const c of cases) expect(unionLines(c.mine, c.theirs), c.name).toBe(c.want);
  });
});

describe('choosing the common version', () => {
  const common = 'title\na\nb\nc\n';
  const mine = 'title\na mine\nb\nc\nmine added\n';
  const theirs = 'title\na\nb\nc theirs\n';
  // The note's own autosave on its way from the common text to what it is now.
  const halfway = 'title\na mine\nb\nc\n';
  const older = 'title\na\n';

  it('takes the version both sides are nearest to, the older of equals, never a side itself', () => {
    const cases = [
      { name: 'the common version among newer and older ones', candidates: [halfway, common, older], want: common },
      { name: 'only an autosave of the note', candidates: [halfway], want: halfway },
      { name: 'versions equal to a side are skipped', candidates: [mine, theirs], want: null },
      { name: 'no versions', candidates: [], want: null },
    ];
    for (const c of cases) expect(pickBase(mine, theirs, c.candidates), c.name).toBe(c.want);
  });

  it('merges against the common version so neither side loses a line, else takes the union', () => {
    expect(mergeCopy(mine, theirs, [halfway, common, older])).toEqual({
      text: 'title\na mine\nb\nc theirs\nmine added\n',
      conflicts: 0,
      base: true,
    });
    expect(mergeCopy(mine, theirs, [])).toEqual({ text: unionLines(mine, theirs), conflicts: 0, base: false });
    expect(mergeCopy(mine, mine, [common])).toEqual({ text: mine, conflicts: 0, base: false });
  });
});
