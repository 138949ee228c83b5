import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, writeFileSync, appendFileSync, unlinkSync, existsSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { FIXTURES, tempDir } from './support.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';
import { gitBlobHash } from '../dist/src/vcs.js';

const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.com', ...args], { cwd }).toString().trim();
const hasGit = (() => {
  try {
    execFileSync('git', ['--version']);
    return true;
  } catch {
    return false;
  }
})();

async function snapshot(root) {
  const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  return graph.metadata.snapshot;
}

test('head, branch and dirty come from the repository files, as git itself sees them', { skip: !hasGit && 'git is not installed' }, async () => {
  const root = path.join(tempDir(), 'repo');
  cpSync(path.join(FIXTURES, 'go-service'), root, { recursive: true });
  git(root, 'init', '-q', '-b', 'main');
  git(root, 'add', '-A');
  git(root, 'commit', '-qm', 'first');
  const head = git(root, 'rev-parse', 'HEAD');

  const clean = await snapshot(root);
  assert.deepEqual({ head: clean.head, branch: clean.branch, dirty: clean.dirty }, { head, branch: 'main', dirty: false });
  assert.match(clean.fingerprint, /^[0-9a-f]{64}$/);
  assert.equal(existsSync(path.join(root, '.git', 'index.lock')), false);
  git(root, 'update-index', '--index-version', '4');
  assert.equal((await snapshot(root)).dirty, false, 'index version 4');

  const changes = [
    ['a changed tracked file', () => appendFileSync(path.join(root, 'go.mod'), '\n'), () => git(root, 'checkout', '--', 'go.mod')],
    ['an untracked file', () => writeFileSync(path.join(root, 'notes.go'), 'package main\n'), () => unlinkSync(path.join(root, 'notes.go'))],
    ['a deleted file', () => unlinkSync(path.join(root, 'cmd/server/main.go')), () => git(root, 'checkout', '--', 'cmd/server/main.go')],
  ];
  for (const [name, change, undo] of changes) {
    change();
    assert.equal((await snapshot(root)).dirty, true, name);
    undo();
    assert.equal((await snapshot(root)).dirty, false, `${name} undone`);
  }

  // An ignored file does not make the folder dirty; packed refs and a detached head are read.
  writeFileSync(path.join(root, '.gitignore'), '*.log\n');
  git(root, 'add', '.gitignore');
  git(root, 'commit', '-qm', 'ignore logs');
  writeFileSync(path.join(root, 'debug.log'), 'x');
  git(root, 'pack-refs', '--all');
  const packed = await snapshot(root);
  assert.deepEqual([packed.head, packed.branch, packed.dirty], [git(root, 'rev-parse', 'HEAD'), 'main', false]);
  git(root, 'checkout', '-q', '--detach', 'HEAD~1');
  const detached = await snapshot(root);
  assert.deepEqual([detached.head, 'branch' in detached], [head, false]);
});

test('a folder outside any repository has no head or branch and is not dirty', async () => {
  const root = path.join(tempDir(), 'plain');
  cpSync(path.join(FIXTURES, 'go-service'), root, { recursive: true });
  const s = await snapshot(root);
  assert.deepEqual(Object.keys(s).sort(), ['dirty', 'fingerprint']);
  assert.equal(s.dirty, false);
});

// A version 2 git index of regular-file entries [name, content], each with a time of 0 so
// that the reader compares the content itself.
function gitIndex(entries) {
  const parts = [Buffer.from('DIRC'), Buffer.alloc(8)];
  parts[1].writeUInt32BE(2, 0);
  parts[1].writeUInt32BE(entries.length, 4);
  for (const [name, content] of entries) {
    const length = Math.ceil((62 + Buffer.byteLength(name) + 1) / 8) * 8;
    const entry = Buffer.alloc(length);
    entry.writeUInt32BE(0o100644, 24);
    entry.writeUInt32BE(Buffer.byteLength(content), 36);
    Buffer.from(gitBlobHash(Buffer.from(content)), 'hex').copy(entry, 40);
    entry.writeUInt16BE(Math.min(Buffer.byteLength(name), 0xfff), 60);
    entry.write(name, 62);
    parts.push(entry);
  }
  const body = Buffer.concat(parts);
  return Buffer.concat([body, createHash('sha1').update(body).digest()]);
}

test('nothing the repository files name outside the folder is read', async () => {
  const base = tempDir();
  const root = path.join(base, 'project');
  const write = (rel, content) => {
    mkdirSync(path.dirname(path.join(base, rel)), { recursive: true });
    writeFileSync(path.join(base, rel), content);
  };
  const hash = 'a'.repeat(40);
  write('project/main.ts', 'export const a = 1;\n');
  write('secret.txt', 'changed since it was indexed\n');
  write('elsewhere/HEAD', 'ref: refs/heads/leaked\n');
  write('elsewhere/refs/heads/leaked', `${hash}\n`);
  write('outside-ref', `${hash}\n`);
  const cases = [
    // The index names a file beside the folder; its content would make the folder dirty.
    ['an index entry that climbs out', () => {
      write('project/.git/HEAD', 'ref: refs/heads/main\n');
      write('project/.git/index', gitIndex([['main.ts', 'export const a = 1;\n'], ['../secret.txt', 'as indexed\n']]));
    }, { branch: 'main', dirty: false }],
    ['a head ref that climbs out', () => write('project/.git/HEAD', 'ref: refs/heads/../../../../outside-ref\n'), { dirty: true }],
    ['a .git file that points elsewhere', () => write('project/.git', `gitdir: ${path.join(base, 'elsewhere')}\n`), { dirty: false }],
    // Links inside the git folder that lead out of it: the other repository's commit, and its
    // exclude rules, stay out of this folder's map.
    ['a linked refs folder', () => {
      write('project/.git/HEAD', 'ref: refs/heads/leaked\n');
      symlinkSync(path.join(base, 'elsewhere', 'refs'), path.join(root, '.git', 'refs'));
      symlinkSync(path.join(base, 'elsewhere', 'info'), path.join(root, '.git', 'info'));
    }, { branch: 'leaked', dirty: true }],
    ['a linked .git folder', () => symlinkSync(path.join(base, 'elsewhere'), path.join(root, '.git')), { dirty: false }],
    // An indexed file reached through a linked folder is not read to compare it.
    ['a tracked file behind a linked folder', () => {
      write('project/.git/HEAD', 'ref: refs/heads/main\n');
      write('project/.git/index', gitIndex([['main.ts', 'export const a = 1;\n'], ['lib/x.ts', 'as indexed\n']]));
      symlinkSync(path.join(base, 'elsewhere-lib'), path.join(root, 'lib'));
    }, { branch: 'main', dirty: true }],
  ];
  write('elsewhere/info/exclude', 'main.ts\n');
  write('elsewhere-lib/x.ts', 'as indexed\n');
  for (const [name, make, expected] of cases) {
    rmSync(path.join(root, '.git'), { recursive: true, force: true });
    rmSync(path.join(root, 'lib'), { force: true });
    make();
    const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
    const { head, branch, dirty } = graph.metadata.snapshot;
    assert.deepEqual({ head, branch, dirty }, { head: undefined, branch: undefined, ...expected }, name);
    assert.ok(graph.nodes.some((n) => n.files.includes('main.ts')), name);
  }

  // A git folder inside the analysed folder is still followed.
  rmSync(path.join(root, '.git'), { recursive: true, force: true });
  write('project/.gitdata/HEAD', 'ref: refs/heads/main\n');
  write('project/.gitdata/refs/heads/main', `${hash}\n`);
  write('project/.git', 'gitdir: .gitdata\n');
  const inside = (await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS)).metadata.snapshot;
  assert.deepEqual([inside.head, inside.branch], [hash, 'main']);
  // So is a link that stays inside the folder.
  rmSync(path.join(root, '.gitdata', 'refs'), { recursive: true });
  write('project/.gitdata/branches/main', `${hash}\n`);
  symlinkSync('../.gitdata/branches', path.join(root, '.gitdata', 'heads'));
  mkdirSync(path.join(root, '.gitdata', 'refs'));
  symlinkSync('../heads', path.join(root, '.gitdata', 'refs', 'heads'));
  const linked = (await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS)).metadata.snapshot;
  assert.deepEqual([linked.head, linked.branch], [hash, 'main']);
});
