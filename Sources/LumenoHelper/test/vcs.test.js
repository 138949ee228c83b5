import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, writeFileSync, appendFileSync, unlinkSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { FIXTURES, tempDir } from './support.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';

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
