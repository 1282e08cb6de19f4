// The interface's layers: text and util know nothing of the app, api knows only them, stores sit on
// api, and editor, components, views and graph sit on top. A lower layer never imports a higher one.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const LIB = join(dirname(fileURLToPath(import.meta.url)), '../../src/lib');

const RANK: Record<string, number> = { text: 0, util: 0, api: 1, stores: 2, editor: 3, components: 3, views: 3, graph: 3 };

/** The layer rank of a path relative to `lib/`; undefined outside the known folders. */
function rankOf(libPath: string): number | undefined {
  return RANK[libPath.split('/')[0]];
}

/** The module paths a source text imports: static, type-only, re-exports and dynamic imports. */
export function importsOf(source: string): string[] {
  const out: string[] = [];
  for (const m of source.matchAll(/\b(?:import|export)\s[^'"]*?\bfrom\s*['"]([^'"]+)['"]/g)) out.push(m[1]);
  for (const m of source.matchAll(/\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g)) out.push(m[1]);
  for (const m of source.matchAll(/^\s*import\s+['"]([^'"]+)['"]/gm)) out.push(m[1]);
  return out;
}

/** "file imports target" lines that break the layering; `file` is relative to `lib/`. */
export function violations(file: string, source: string): string[] {
  const own = rankOf(file);
  if (own === undefined) return [];
  const bad: string[] = [];
  for (const spec of importsOf(source)) {
    if (!spec.startsWith('.')) continue;
    const target = posix.normalize(posix.join(posix.dirname(file), spec));
    const theirs = rankOf(target);
    if (theirs !== undefined && theirs > own) bad.push(`${file} imports ${target}`);
  }
  return bad;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(p);
    return /\.(ts|svelte)$/.test(e.name) ? [p] : [];
  });
}

describe('layer check', () => {
  it('flags an import from a higher layer in every form, and only that', () => {
    const cases: { name: string; file: string; source: string; bad: string[] }[] = [
      { name: 'store imports a view', file: 'stores/a.ts', source: "import { x } from '../views/list';", bad: ['stores/a.ts imports views/list'] },
      { name: 'type-only import counts', file: 'util/a.ts', source: "import type { T } from '../stores/nav.svelte';", bad: ['util/a.ts imports stores/nav.svelte'] },
      { name: 'multi-line import', file: 'api/a.ts', source: "import {\n  a,\n  b,\n} from '../stores/s';", bad: ['api/a.ts imports stores/s'] },
      { name: 're-export', file: 'text/a.ts', source: "export { y } from '../api/b';", bad: ['text/a.ts imports api/b'] },
      { name: 'dynamic import', file: 'stores/a.ts', source: "const m = await import('../editor/setup');", bad: ['stores/a.ts imports editor/setup'] },
      { name: 'editor reaches a store', file: 'editor/a.ts', source: "import { nav } from '../stores/navigation.svelte';", bad: [] },
      { name: 'same layer', file: 'util/a.ts', source: "import { s } from '../text/b';", bad: [] },
      { name: 'downward', file: 'stores/a.ts', source: "import { s } from '../api/b';\nimport { t } from '../text/c';", bad: [] },
      { name: 'package import', file: 'text/a.ts', source: "import { Facet } from '@codemirror/state';", bad: [] },
      { name: 'within the folder', file: 'api/a.ts', source: "import { s } from './sidecar';", bad: [] },
    ];
    for (const c of cases) expect(violations(c.file, c.source), c.name).toEqual(c.bad);
  });

  it('holds for every source file of the interface', () => {
    const files = sourceFiles(LIB);
    expect(files.some((f) => f.endsWith('stores/navigation.svelte.ts'))).toBe(true);
    const bad = files.flatMap((f) => violations(relative(LIB, f).split('\\').join('/'), readFileSync(f, 'utf8')));
    expect(bad).toEqual([]);
  });
});
