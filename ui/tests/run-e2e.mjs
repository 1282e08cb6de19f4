// Runs each end-to-end file in its own test process, so one file's browser or server cannot leave
// state behind for the next. A failure fails the run: there is no second attempt.
// Arguments: optional file names to run instead of all of tests/e2e/*.test.mjs.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'e2e');
const files = process.argv.length > 2
  ? process.argv.slice(2).map((f) => path.resolve(f))
  : fs.readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => path.join(dir, f));

const failed = [];
for (const file of files) {
  const ok = spawnSync(process.execPath, ['--test', file], { stdio: 'inherit' }).status === 0;
  if (!ok) failed.push(path.basename(file));
}
console.log(`# end-to-end files: ${files.length}, failed: ${failed.length ? failed.join(', ') : 'none'}`);
process.exit(failed.length ? 1 : 0);
