import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { SLOW_TO_PARSE, checkGraph, manyFiles, maskTime, tempDir, threadCount } from './support.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';

// One analysis with `workers` parsing threads and a fresh index: the graph's text, the index's
// bytes (null when the analysis wrote none), and the most threads this process had while it ran.
async function analyzeWith(root, workers, limits = {}) {
  const indexPath = path.join(tempDir(), 'file-index.json');
  let most = threadCount();
  const sample = setInterval(() => { most = Math.max(most, threadCount()); }, 2);
  try {
    const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath }, { ...DEFAULT_LIMITS, ...limits, workers });
    return { graph, text: maskTime(JSON.stringify(graph)), index: existsSync(indexPath) ? readFileSync(indexPath) : null, most };
  } finally {
    clearInterval(sample);
  }
}

test('four parsing threads give the same graph and index, byte for byte, as one, and as none', async () => {
  const root = manyFiles(path.join(tempDir(), 'many'));
  const none = await analyzeWith(root, 0);
  // Counted once the runtime's own threads (its file-reading pool among them) are up.
  const before = threadCount();
  const one = await analyzeWith(root, 1);
  const four = await analyzeWith(root, 4);
  checkGraph(four.graph);
  assert.ok(four.graph.metadata.stats.reparsed > 500, JSON.stringify(four.graph.metadata.stats));
  assert.ok(four.graph.edges.length > 50, String(four.graph.edges.length));
  // The four threads did run, at once.
  assert.ok(four.most >= before + 4, `${four.most} threads at most, ${before} before`);
  assert.equal(threadCount(), before, 'the threads end with the analysis');
  for (const [name, other] of [['no thread', none], ['one thread', one]]) {
    assert.ok(four.index && other.index, `the analysis with ${name} or with four threads wrote no index`);
    assert.ok(four.text === other.text, `the graph of four threads differs from that of ${name}`);
    assert.ok(four.index.equals(other.index), `the index of four threads differs from that of ${name}`);
  }
});

test('with parsing threads, a file the time budget cuts short is left out whole, from the graph\'s symbols and the index', async () => {
  const root = path.join(tempDir(), 'project');
  mkdirSync(root);
  writeFileSync(path.join(root, 'a.ts'), 'export function first() {}\n');
  for (let i = 0; i < 4; i++) writeFileSync(path.join(root, `slow${i}.ts`), SLOW_TO_PARSE);
  writeFileSync(path.join(root, 'z.ts'), 'export function last() {}\n');
  // Each slow file needs more than the three seconds a parse may have; the analysis has one and
  // a half, so the slow files are cut off in their parse or never started, and z.ts waits behind
  // them. a.ts, first in the list, goes to a thread as it is read and is done in time, unless
  // starting the thread takes the whole budget (seconds, on a busy machine): then no file is
  // parsed. Either way, the files parsed in time are kept, in the graph and the index, and no
  // other file is.
  const { graph, index } = await analyzeWith(root, 2, { timeBudgetMs: 1500 });
  checkGraph(graph);
  const { warnings, stats } = graph.metadata;
  assert.ok(warnings.includes('The analysis ran out of time; the files not yet read were left out and the graph is partial.'), warnings.join('|'));
  // Cut off by the budget, not by the parse's own limit: no file stands with half its symbols.
  assert.ok(!warnings.some((w) => w.includes('took too long to parse')), warnings.join('|'));
  assert.deepEqual(graph.nodes.flatMap((n) => n.files).sort(), ['a.ts', 'slow0.ts', 'slow1.ts', 'slow2.ts', 'slow3.ts', 'z.ts']);
  const kept = [...new Set(graph.nodes.flatMap((n) => n.symbols.map((s) => s.path)))];
  assert.ok(kept.length === 0 || (kept.length === 1 && kept[0] === 'a.ts'), `symbols of ${kept.join(', ')}`);
  assert.deepEqual(stats, { files: 6, reparsed: kept.length, reused: 0, skipped: 6 - kept.length });
  // What was left out is read again by the next analysis. An analysis that kept nothing has
  // nothing to write, and leaves no index.
  assert.deepEqual(index === null ? [] : Object.keys(JSON.parse(index).files), kept);
});
