import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { FIXTURES, HELPER_DIR, Helper, maskTime, tempDir } from './support.js';

// The reply to "analyze" for each fixture, byte for byte as the helper writes it, with only the
// time of the run masked. The files in test/golden were written once, by the helper that
// analysed on a single thread; however the work is spread since, one folder must give the same
// bytes. Rewrite them only for a deliberate change of the graph:
//   LUMENO_WRITE_GOLDEN=1 node --test test/graph-bytes.test.js
const GOLDEN = path.join(HELPER_DIR, 'test', 'golden');
const FIXED_TIME = new Date('2024-01-02T03:04:05Z');

// Where two long lines part, with a little of each there.
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  return `at character ${i}: ${JSON.stringify(a.slice(Math.max(0, i - 40), i + 80))} against ${JSON.stringify(b.slice(Math.max(0, i - 40), i + 80))}`;
}

// A copy of the fixture outside any repository, with every file's time fixed: the graph's
// fingerprint reads the times of the files it does not hash.
function copyFixture(name) {
  const root = path.join(tempDir(), name);
  cpSync(path.join(FIXTURES, name), root, { recursive: true });
  for (const rel of readdirSync(root, { recursive: true })) utimesSync(path.join(root, rel), FIXED_TIME, FIXED_TIME);
  utimesSync(root, FIXED_TIME, FIXED_TIME);
  return root;
}

test('each fixture gives the graph it always gave, byte for byte, apart from the time of the run', async () => {
  const helper = new Helper();
  try {
    for (const fixture of readdirSync(FIXTURES).sort()) {
      const root = copyFixture(fixture);
      await helper.request('analyze', { root, workspaceId: 'WORKSPACE', indexPath: path.join(tempDir(), 'file-index.json') });
      const line = maskTime(helper.lines.at(-1));
      const golden = path.join(GOLDEN, `${fixture}.json`);
      if (process.env.LUMENO_WRITE_GOLDEN === '1') writeFileSync(golden, `${line}\n`);
      const want = readFileSync(golden, 'utf8').trimEnd();
      assert.ok(line === want, `${fixture}: the reply differs from test/golden/${fixture}.json ${firstDifference(line, want)}`);
    }
  } finally {
    await helper.close();
  }
});
