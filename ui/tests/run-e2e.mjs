// Runs each end-to-end file in its own test process. These drive a real server and a real browser
// on a shared, loaded machine, so a file that fails is run once more; a real fault fails both runs.
// Arguments: optional file names to run instead of all of tests/e2e/*.test.mjs.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'e2e');
const files = process.argv.length > 2
  ? process.argv.slice(2).map((f) => path.resolve(f))
  : fs.readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => path.join(dir, f));

const run = (file) => spawnSync(process.execPath, ['--test', file], { stdio: 'inherit' }).status === 0;

const failed = [];
const flaky = [];
for (const file of files) {
  const name = path.basename(file);
  if (run(file)) continue;
  console.log(`# ${name} failed; running it once more`);
  if (run(file)) flaky.push(name);
  else failed.push(name);
}
console.log(`# end-to-end files: ${files.length}, passed on a second run: ${flaky.length ? flaky.join(', ') : 'none'}, failed twice: ${failed.length ? failed.join(', ') : 'none'}`);
process.exit(failed.length ? 1 : 0);
