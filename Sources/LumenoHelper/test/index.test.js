import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readdirSync, writeFileSync, appendFileSync, utimesSync, existsSync, readFileSync, statSync, lstatSync,
  symlinkSync, readlinkSync, mkdirSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { FIXTURES, Helper, SLOW_TO_PARSE, analyzeOnce, tempDir, checkGraph } from './support.js';

function copyFixture(name) {
  const root = path.join(tempDir(), name);
  cpSync(path.join(FIXTURES, name), root, { recursive: true });
  return root;
}

test('a second analysis of an unchanged folder reuses every file from the index', async (t) => {
  const root = copyFixture('express-prisma');
  const support = tempDir();
  const indexPath = path.join(support, 'Workspaces', 'ABC', 'file-index.json');
  const helper = new Helper();
  t.after(() => helper.close());
  const analyze = async () => {
    const reply = await helper.request('analyze', { root, workspaceId: 'ABC', indexPath });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    return checkGraph(reply.result.graph);
  };
  const first = await analyze();
  const parsed = first.metadata.stats.reparsed;
  assert.ok(parsed >= 7);
  assert.equal(first.metadata.stats.reused, 0);
  // The index's folder is created; nothing but the index is left there.
  assert.deepEqual(readdirSync(path.dirname(indexPath)), ['file-index.json']);

  const written = statSync(indexPath);
  const second = await analyze();
  assert.deepEqual(second.metadata.stats, { ...first.metadata.stats, reparsed: 0, reused: parsed });
  // Nothing new to keep: the index is left as it was, not written again.
  assert.deepEqual([statSync(indexPath).ino, statSync(indexPath).mtimeMs], [written.ino, written.mtimeMs]);
  assert.deepEqual(second.nodes, first.nodes);
  assert.deepEqual(second.edges, first.edges);
  assert.equal(second.metadata.snapshot.fingerprint, first.metadata.snapshot.fingerprint);

  // A touched file with the same bytes is not parsed again; a changed one is.
  utimesSync(path.join(root, 'src/db.ts'), new Date(), new Date(Date.now() + 5000));
  appendFileSync(path.join(root, 'src/services/userService.ts'), '\nexport function removeUser() {}\n');
  const third = await analyze();
  assert.equal(third.metadata.stats.reparsed, 1);
  assert.equal(third.metadata.stats.reused, parsed - 1);
  assert.ok(third.nodes.find((n) => n.id === 'src/services').symbols.some((s) => s.name === 'removeUser'));
  assert.notEqual(third.metadata.snapshot.fingerprint, first.metadata.snapshot.fingerprint);
  // What the third analysis read is kept for the next.
  const fourth = await analyze();
  assert.deepEqual([fourth.metadata.stats.reparsed, fourth.metadata.stats.reused], [0, parsed]);
});

test('a corrupt or foreign index counts as empty and is replaced', async () => {
  const root = copyFixture('go-service');
  const other = copyFixture('nextjs-app');
  const indexPath = path.join(tempDir(), 'file-index.json');
  const helper = new Helper();
  const cases = [
    ['corrupt', () => writeFileSync(indexPath, '{"format":"lumeno-file-index", "files": {')],
    ['not an object', () => writeFileSync(indexPath, '[1,2,3]')],
    ['another folder', async () => helper.request('analyze', { root: other, workspaceId: 'W', indexPath })],
    ['entries of the wrong shape', () => {
      const index = JSON.parse(readFileSync(indexPath, 'utf8'));
      for (const rel of Object.keys(index.files)) index.files[rel] = { size: 'big' };
      writeFileSync(indexPath, JSON.stringify(index));
    }],
  ];
  for (const [name, spoil] of cases) {
    await spoil();
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    assert.equal(reply.ok, true, name);
    assert.equal(reply.result.graph.metadata.stats.reused, 0, name);
    assert.ok(reply.result.graph.metadata.stats.reparsed > 0, name);
    assert.equal(JSON.parse(readFileSync(indexPath, 'utf8')).root.endsWith('go-service'), true, name);
  }
  await helper.close();
});

test('an index path inside the analysed folder is refused: nothing is written there', async () => {
  const root = copyFixture('go-service');
  const before = readdirSync(root).sort();
  for (const indexPath of [path.join(root, 'file-index.json'), path.join(root, 'cache', 'file-index.json'), root]) {
    const helper = new Helper();
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    await helper.close();
    assert.equal(reply.ok, true);
    checkGraph(reply.result.graph);
    assert.ok(reply.result.graph.metadata.warnings.includes('The index file lies inside the analysed folder, so it was not used.'));
    assert.deepEqual(readdirSync(root).sort(), before);
  }
  assert.equal(existsSync(path.join(root, 'cache')), false);
});

test('an index entry of any unexpected shape is a cache miss, never a failed analysis', async (t) => {
  const root = copyFixture('express-prisma');
  const indexPath = path.join(tempDir(), 'file-index.json');
  const helper = new Helper();
  t.after(() => helper.close());
  const analyze = async (name) => {
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    assert.equal(reply.ok, true, `${name}: ${JSON.stringify(reply.error)}`);
    return checkGraph(reply.result.graph);
  };
  const clean = await analyze('first');
  const code = 'src/services/userService.ts';
  const cases = [
    ['facts an array', (e) => { e.facts = []; }],
    ['facts an empty object', (e) => { e.facts = {}; }],
    ['imports holding a number', (e) => { e.facts.imports = 7; }],
    ['an import that is not a tuple', (e) => { e.facts.imports = [5]; }],
    ['a symbol line that is text', (e) => { e.facts.symbols[0][2] = 'three'; }],
    ['entry of the wrong shape', (e) => { e.facts.entry = { line: 1 }; }],
    ['manifest deps holding an object', (e, index) => { index.files['package.json'].manifest.deps = {}; }],
    ['manifest an array', (e, index) => { index.files['package.json'].manifest = []; }],
  ];
  for (const [name, spoil] of cases) {
    const index = JSON.parse(readFileSync(indexPath, 'utf8'));
    spoil(index.files[code], index);
    writeFileSync(indexPath, JSON.stringify(index));
    const graph = await analyze(name);
    assert.ok(graph.metadata.stats.reparsed >= 1, name);
    assert.deepEqual(graph.nodes, clean.nodes, name);
    assert.deepEqual(graph.edges, clean.edges, name);
  }
});

test('a link, FIFO or folder at the index path is refused with an error and left as it is', async (t) => {
  const root = copyFixture('go-service');
  const support = tempDir();
  const target = path.join(support, 'elsewhere.json');
  writeFileSync(target, 'not the index');
  const helper = new Helper();
  t.after(() => helper.close());
  const cases = [
    ['a link to a file', 'a symbolic link', (p) => symlinkSync(target, p), (p) => readlinkSync(p) === target && readFileSync(target, 'utf8') === 'not the index'],
    ['a link to nothing', 'a symbolic link', (p) => symlinkSync(path.join(support, 'nothing.json'), p), () => !existsSync(path.join(support, 'nothing.json'))],
    ['a FIFO', 'a FIFO', (p) => execFileSync('mkfifo', [p]), (p) => lstatSync(p).isFIFO()],
    ['a folder', 'a folder', (p) => mkdirSync(p), (p) => lstatSync(p).isDirectory()],
  ];
  for (const [name, kind, make, untouched] of cases) {
    const folder = path.join(support, name.replace(/\W/g, '-'));
    mkdirSync(folder);
    const indexPath = path.join(folder, 'file-index.json');
    make(indexPath);
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    assert.equal(reply.ok, false, name);
    assert.deepEqual(reply.error, { code: 'index_not_file',
      message: `The index file ${indexPath} is ${kind}, not a regular file; it was left as it is. Remove it to analyse this workspace.` }, name);
    assert.ok(untouched(indexPath), name);
    assert.deepEqual(readdirSync(folder), ['file-index.json'], name);
  }
});

test('the temporaries of killed index writers are cleared at the next save, and nothing else is', async () => {
  const root = copyFixture('go-service');
  const folder = tempDir();
  const indexPath = path.join(folder, 'file-index.json');
  // A writer that has ended, and one still at work (this process).
  const ended = spawnSync(process.execPath, ['-e', '']).pid;
  const cleared = [`file-index.json.${ended}.0123456789ab.tmp`, `file-index.json.${ended}.ba9876543210.tmp`];
  const kept = [
    `file-index.json.${process.pid}.0123456789ab.tmp`,
    `other.json.${ended}.0123456789ab.tmp`,
    `file-index.json.${ended}.tmp`,
    `file-index.json.${ended}.0123456789ab.tmp.old`,
  ];
  for (const name of [...cleared, ...kept]) writeFileSync(path.join(folder, name), 'partial index');
  // Not a regular file: a folder and a link of the same pattern stay.
  const folderName = `file-index.json.${ended}.aaaaaaaaaaaa.tmp`;
  const linkName = `file-index.json.${ended}.bbbbbbbbbbbb.tmp`;
  mkdirSync(path.join(folder, folderName));
  symlinkSync(path.join(folder, kept[1]), path.join(folder, linkName));

  const reply = await analyzeOnce(root, indexPath);
  assert.equal(reply.ok, true, JSON.stringify(reply.error));
  assert.deepEqual(readdirSync(folder).sort(), ['file-index.json', ...kept, folderName, linkName].sort());
});

test('a file whose parse was cut short is warned of at every analysis that reuses its entry', async (t) => {
  const root = path.join(tempDir(), 'project');
  mkdirSync(root);
  writeFileSync(path.join(root, 'slow.ts'), SLOW_TO_PARSE);
  writeFileSync(path.join(root, 'a.ts'), 'export function a() {}\n');
  const indexPath = path.join(tempDir(), 'file-index.json');
  const helper = new Helper();
  t.after(() => helper.close());
  const runs = [
    ['parsed', () => {}, { reparsed: 2, reused: 0 }],
    ['reused', () => {}, { reparsed: 0, reused: 2 }],
    // Touched, same bytes: its entry is reused once its content is found unchanged.
    ['touched', () => utimesSync(path.join(root, 'slow.ts'), new Date(), new Date(Date.now() + 5000)), { reparsed: 0, reused: 2 }],
  ];
  for (const [name, before, counts] of runs) {
    before();
    const reply = await helper.request('analyze', { root, workspaceId: 'W', indexPath });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    const { warnings, stats } = checkGraph(reply.result.graph).metadata;
    assert.deepEqual({ reparsed: stats.reparsed, reused: stats.reused }, counts, name);
    assert.deepEqual(warnings, ['1 file(s) took too long to parse; their symbols may be incomplete.'], name);
  }
});
