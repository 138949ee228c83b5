import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import path from 'node:path';
import { Helper, tempDir, checkGraph } from './support.js';
import { HOSTILE_FILES, MEGABYTE } from './hostile-files.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';

// A folder with one hostile file of a megabyte in a folder of its own per kind.
function hostileProject() {
  const root = path.join(tempDir(), 'project');
  const expected = new Map();
  for (const [name, make] of HOSTILE_FILES) {
    const { text, expected: facts } = make(MEGABYTE);
    const rel = `${name.replace(/\W/g, '-')}/${name}`;
    mkdirSync(path.join(root, path.dirname(rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
    expected.set(rel, facts);
  }
  return { root, expected };
}

test('a manifest or component of a megabyte built to stall its reader is read whole, and soon', async () => {
  const { root, expected } = hostileProject();
  const indexPath = path.join(tempDir(), 'file-index.json');
  const helper = new Helper();
  try {
    // Read carelessly, each of these files took minutes; the client waits ten.
    const reply = await Promise.race([
      helper.request('analyze', { root, workspaceId: 'W', indexPath }),
      delay(120000, undefined, { ref: false }).then(() => assert.fail('the analysis did not answer')),
    ]);
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    const graph = checkGraph(reply.result.graph);
    // setup.py is Python as well, whose parse of a megabyte may be cut off as any such file's is.
    assert.deepEqual(graph.metadata.warnings.filter((w) => !w.includes('took too long to parse')), []);
    assert.equal(graph.metadata.stats.reparsed, expected.size);
    const index = JSON.parse(readFileSync(indexPath, 'utf8')).files;
    for (const [rel, want] of expected) {
      const { manifest, facts } = index[rel];
      if (want.symbols) assert.deepEqual(facts.symbols, want.symbols, rel);
      if (want.deps) assert.equal(manifest.deps.length, want.deps, rel);
      if (want.last) assert.deepEqual(manifest.deps.at(-1).slice(0, 2), want.last, rel);
      if (want.name) assert.equal(manifest.name, want.name, rel);
      if (want.workspaces) assert.deepEqual(manifest.workspaces, want.workspaces, rel);
      if (want.paths) assert.equal(Object.keys(manifest.paths).length, want.paths, rel);
    }
  } finally {
    helper.process.kill('SIGKILL');
    await helper.exited;
  }
});

test('the time budget is checked inside one file\'s work, so one large file cannot carry the analysis past it', async () => {
  // The manifests whose reading loops, and a source file whose parse alone takes seconds.
  const files = HOSTILE_FILES.filter(([name]) => !['CMakeLists.txt', 'App.vue'].includes(name))
    .map(([name, make]) => [name, make(MEGABYTE).text]);
  files.push(['big.ts', Array.from({ length: 16000 }, (_, i) => `export function f${i}(a: number) { return a + ${i}; }\n`).join('')]);
  for (const [name, text] of files) {
    const root = path.join(tempDir(), 'project');
    mkdirSync(root);
    writeFileSync(path.join(root, name), text);
    // Reading a project of one file reads the clock a few times before the file's work begins;
    // this clock moves a millisecond at each reading, so the budget runs out inside that work.
    let now = 0;
    const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') },
      { ...DEFAULT_LIMITS, timeBudgetMs: 12, clock: () => now++, workers: 0 });
    checkGraph(graph);
    assert.ok(graph.metadata.warnings.includes('The analysis ran out of time; the files not yet read were left out and the graph is partial.'),
      `${name}: ${graph.metadata.warnings}`);
    assert.deepEqual(graph.metadata.stats, { files: 1, reparsed: 0, reused: 0, skipped: 1 }, name);
    assert.deepEqual(graph.nodes.flatMap((n) => n.files), [name]);
    assert.ok(now < 40, `${name}: the clock was read ${now} times`);
  }
});
