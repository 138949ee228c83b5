import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, chmodSync, readdirSync } from 'node:fs';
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

test('an unreadable folder leaves a partial graph with a warning', async (t) => {
  const root = trapProject();
  chmodSync(path.join(root, 'locked'), 0o000);
  const support = tempDir();
  // Root reads every folder; the helper then runs as an ordinary user, as it does for people.
  const options = {};
  if (process.getuid?.() === 0) {
    for (let dir = root; dir !== path.dirname(support); dir = path.dirname(dir)) chmodSync(dir, 0o755);
    chmodSync(support, 0o777);
    Object.assign(options, { uid: 65534, gid: 65534 });
  }
  const helper = new Helper(options);
  const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath: path.join(support, 'i.json') });
  await helper.close();
  chmodSync(path.join(root, 'locked'), 0o755);
  assert.equal(reply.ok, true, JSON.stringify(reply.error));
  const graph = checkGraph(reply.result.graph);
  assert.ok(!graph.nodes.some((n) => n.files.includes('locked/hidden.ts')));
  assert.ok(graph.metadata.warnings.includes('1 folder(s) could not be read and were left out.'), graph.metadata.warnings.join('|'));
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
    [{ maxHeapBytes: 1 }, 'The analysis reached its memory limit; the files not yet read were left out and the graph is partial.', () => true],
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
  const list = () => readdirSync(root, { recursive: true }).sort();
  const before = list();
  await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  assert.deepEqual(list(), before);
});
