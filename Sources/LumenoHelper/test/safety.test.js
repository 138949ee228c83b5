import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, chmodSync, readdirSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { Helper, tempDir, checkGraph } from './support.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';
import { readRegularFile } from '../dist/src/fsutil.js';

// A project with every kind of trap a real folder can hold.
function trapProject() {
  const root = path.join(tempDir(), 'project');
  const write = (rel, text) => {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  };
  write('src/app.ts', 'export function main() {}\n');
  write('src/deep/a/b/c/d.ts', 'export const d = () => 1;\n');
  write('node_modules/left-pad/index.js', 'module.exports = function leftPad() {};\n');
  write('dist/bundle.js', 'function bundled() {}\n');
  write('.gitignore', 'secret/\n*.gen.ts\n!keep.gen.ts\n');
  write('secret/key.ts', 'export const key = 1;\n');
  write('src/types.gen.ts', 'export type T = 1;\n');
  write('src/keep.gen.ts', 'export type K = 1;\n');
  write('venv-like/pyvenv.cfg', 'home = /usr\n');
  write('venv-like/lib/site.py', 'def installed(): pass\n');
  write('big.ts', `// ${'x'.repeat(2 * 1024 * 1024)}\n`);
  write('locked/hidden.ts', 'export function hidden() {}\n');
  symlinkSync('.', path.join(root, 'src', 'loop'));
  symlinkSync('/etc', path.join(root, 'outside'));
  symlinkSync('/etc/hostname', path.join(root, 'src', 'hostname.ts'));
  execFileSync('mkfifo', [path.join(root, 'src', 'pipe.ts')]);
  return root;
}

test('links, FIFOs, ignored, dependency and build folders are never read', async () => {
  const root = trapProject();
  const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  checkGraph(graph);
  const files = graph.nodes.flatMap((n) => n.files).sort();
  assert.deepEqual(files, ['.gitignore', 'big.ts', 'locked/hidden.ts', 'src/app.ts', 'src/deep/a/b/c/d.ts', 'src/keep.gen.ts']);
  assert.ok(graph.metadata.warnings.includes('1 file(s) larger than 1024 KiB were not analysed.'));
});

test('an unreadable folder leaves a partial graph with a warning', async () => {
  const root = trapProject();
  chmodSync(path.join(root, 'locked'), 0o000);
  const helper = new Helper({ heedFileModes: true });
  const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') });
  await helper.close();
  chmodSync(path.join(root, 'locked'), 0o755);
  assert.equal(reply.ok, true, JSON.stringify(reply.error));
  const graph = checkGraph(reply.result.graph);
  assert.ok(!graph.nodes.some((n) => n.files.includes('locked/hidden.ts')));
  assert.ok(graph.metadata.warnings.includes('1 folder(s) could not be read and were left out.'), graph.metadata.warnings.join('|'));
});

test('ignore files that cannot be read are reported at every analysis, and what they exclude is analysed', async (t) => {
  const root = path.join(tempDir(), 'project');
  const write = (rel, text = 'export const x = 1;\n') => {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  };
  write('a.ts');
  write('excluded.ts');
  write('sub/ignored.ts');
  write('.git/info/exclude', 'excluded.ts\n');
  write('sub/.gitignore', 'ignored.ts\n');
  chmodSync(path.join(root, '.git/info/exclude'), 0o000);
  chmodSync(path.join(root, 'sub/.gitignore'), 0o000);
  const helper = new Helper({ heedFileModes: true });
  t.after(() => helper.close());
  const indexPath = path.join(tempDir(), 'i.json');
  for (const run of ['first', 'second, from the index']) {
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    const graph = checkGraph(reply.result.graph);
    const files = graph.nodes.flatMap((n) => n.files);
    assert.ok(files.includes('excluded.ts') && files.includes('sub/ignored.ts'), `${run}: ${files}`);
    assert.ok(graph.metadata.warnings.includes('2 ignore file(s) could not be read and were not applied; the files they exclude were analysed.'),
      `${run}: ${graph.metadata.warnings.join('|')}`);
  }
});

test('reading a FIFO or a link returns nothing instead of blocking or following it', async () => {
  const dir = tempDir();
  execFileSync('mkfifo', [path.join(dir, 'fifo')]);
  symlinkSync('/etc/hostname', path.join(dir, 'link'));
  assert.equal(await readRegularFile(path.join(dir, 'fifo'), 1024), null);
  await assert.rejects(readRegularFile(path.join(dir, 'link'), 1024), { code: 'ELOOP' });
});

test('a bound that is hit gives a partial graph and says so', async () => {
  const root = trapProject();
  const cases = [
    [{ maxFiles: 3 }, 'The workspace has more than 3 files; only the first 3 were analysed.', (g) => g.metadata.stats.files === 3],
    [{ maxDepth: 2 }, '1 folder(s) nested deeper than 2 levels were not analysed.', (g) => !g.nodes.some((n) => n.files.includes('src/deep/a/b/c/d.ts'))],
    [{ timeBudgetMs: -1 }, 'The analysis ran out of time while listing files; the graph is partial.', (g) => g.nodes.length === 0],
    [{ maxMemoryBytes: 1 }, 'The analysis reached its memory limit; the files not yet read were left out and the graph is partial.', () => true],
  ];
  for (const [limits, warning, partial] of cases) {
    const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, { ...DEFAULT_LIMITS, ...limits });
    checkGraph(graph);
    assert.ok(graph.metadata.warnings.includes(warning), `${JSON.stringify(limits)}: ${graph.metadata.warnings}`);
    assert.ok(partial(graph), JSON.stringify(limits));
  }
});

test('the helper writes nothing into the analysed folder', async () => {
  const root = trapProject();
  // Walked here rather than by readdirSync's own recursion, which enters links to folders, with
  // or without the entries' types: into /etc, where an unprivileged user may not read every
  // folder, and round src/loop forty times over. A link is listed as one.
  const list = (dir = root) => readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = path.relative(root, path.join(dir, entry.name));
    if (entry.isSymbolicLink()) return [`${rel} (link)`];
    return entry.isDirectory() ? [rel, ...list(path.join(dir, entry.name))] : [rel];
  }).sort();
  const before = list();
  await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  assert.deepEqual(list(), before);
});

test('ignore patterns that would match for hours are merged or left out, and the rest still apply', async () => {
  const root = path.join(tempDir(), 'project');
  const write = (rel, text = 'export const x = 1;\n') => {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  };
  const deep = Array.from({ length: 18 }, (_, i) => `d${i}`).join('/');
  write(`${deep}/x`);
  write(`${deep}/keep.ts`);
  write('secret.ts');
  write('xaybzc.ts');
  write('a.ts');
  // Twenty "**/" in a row match as one; three stars in one name are kept; a name with five
  // stars is too costly to try against every path, and so are eleven names of three stars
  // together: the first seven fit in the analysis's budget.
  const costly = Array.from({ length: 10 }, (_, i) => `*q*q*${i}.ts`).join('\n');
  write('.gitignore', `${'**/'.repeat(20)}x\n**/**/secret.ts\n*a*b*c.ts\n*a*a*a*a*b\n${costly}\n`);

  const helper = new Helper();
  try {
    const reply = await Promise.race([
      helper.request('analyze', { root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }),
      delay(60000, undefined, { ref: false }).then(() => assert.fail('the analysis did not end')),
    ]);
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    const graph = checkGraph(reply.result.graph);
    assert.deepEqual(graph.nodes.flatMap((n) => n.files).sort(), ['.gitignore', 'a.ts', `${deep}/keep.ts`]);
    assert.ok(graph.metadata.warnings.includes('5 ignore pattern(s) too costly to match were not applied; the files they exclude were analysed.'),
      graph.metadata.warnings.join('|'));
  } finally {
    helper.process.kill('SIGKILL');
    await helper.exited;
  }
});

test('an ignore pattern of a quarter megabyte is passed over with a warning, and the file\'s other patterns still apply', async () => {
  const root = path.join(tempDir(), 'project');
  mkdirSync(root);
  for (const name of ['a.ts', 'b.ts', 'secret.ts']) writeFileSync(path.join(root, name), 'export const x = 1;\n');
  // One line of the largest ignore file that is read, and a pattern near the length kept.
  writeFileSync(path.join(root, '.gitignore'), `secret.ts\n${'a'.repeat(256 * 1024 - 2048)}\n${'b/'.repeat(500)}b.ts\n`);
  const helper = new Helper();
  try {
    const reply = await Promise.race([
      helper.request('analyze', { root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }),
      delay(60000, undefined, { ref: false }).then(() => assert.fail('the analysis did not end')),
    ]);
    assert.equal(reply.ok, true, JSON.stringify(reply.error)?.slice(0, 300));
    const graph = checkGraph(reply.result.graph);
    assert.deepEqual(graph.nodes.flatMap((n) => n.files).sort(), ['.gitignore', 'a.ts', 'b.ts']);
    assert.ok(graph.metadata.warnings.includes('1 ignore pattern(s) too costly to match were not applied; the files they exclude were analysed.'),
      graph.metadata.warnings.join('|'));
  } finally {
    helper.process.kill('SIGKILL');
    await helper.exited;
  }
});

test('the time budget is checked for every entry, so one large folder cannot overrun it', async () => {
  const root = path.join(tempDir(), 'project');
  mkdirSync(root);
  for (let i = 0; i < 300; i++) writeFileSync(path.join(root, `f${String(i).padStart(3, '0')}.ts`), 'export const x = 1;\n');
  // A clock that moves a millisecond each time it is read: the budget runs out while the one
  // folder is being listed.
  let now = 0;
  const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') },
    { ...DEFAULT_LIMITS, timeBudgetMs: 100, clock: () => now++ });
  checkGraph(graph);
  assert.ok(graph.metadata.warnings.includes('The analysis ran out of time while listing files; the graph is partial.'), graph.metadata.warnings.join('|'));
  assert.ok(graph.metadata.stats.files > 0 && graph.metadata.stats.files < 300, String(graph.metadata.stats.files));
  assert.equal(graph.metadata.stats.reparsed, 0);
});

test('names that are not UTF-8 and ignore files over the size cap are reported, not passed over in silence', async () => {
  const root = path.join(tempDir(), 'project');
  mkdirSync(path.join(root, 'big'), { recursive: true });
  writeFileSync(path.join(root, 'a.ts'), 'export const a = 1;\n');
  writeFileSync(Buffer.concat([Buffer.from(`${root}/bad`), Buffer.from([0xff]), Buffer.from('.ts')]), 'export const b = 1;\n');
  writeFileSync(path.join(root, 'big', '.gitignore'), `skip.ts\n${'#'.repeat(300 * 1024)}\n`);
  writeFileSync(path.join(root, 'big', 'skip.ts'), 'export const c = 1;\n');
  const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  checkGraph(graph);
  assert.deepEqual(graph.nodes.flatMap((n) => n.files).sort(), ['a.ts', 'big/.gitignore', 'big/skip.ts']);
  for (const warning of ['1 file(s) or folder(s) whose names are not valid UTF-8 were left out.',
    '1 ignore file(s) larger than 256 KiB were not applied; the files they exclude were analysed.']) {
    assert.ok(graph.metadata.warnings.includes(warning), graph.metadata.warnings.join('|'));
  }
});
