import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { availableParallelism } from 'node:os';
import { setTimeout as delay } from 'node:timers/promises';
import { Helper, MAIN, FIXTURES, SLOW_TO_PARSE, tempDir, checkGraph, threadCount } from './support.js';
import { LineSplitter, OVERLONG_LINE } from '../dist/src/protocol.js';

test('hello answers one line with the protocol, the helper version and the runtime version', () => {
  const out = execFileSync(process.execPath, [MAIN], { input: '{"protocol":2,"id":"r1","method":"hello","params":{}}\n' }).toString();
  const lines = out.split('\n').filter(Boolean);
  assert.equal(lines.length, 1);
  const reply = JSON.parse(lines[0]);
  assert.equal(reply.id, 'r1');
  assert.equal(reply.ok, true);
  assert.equal(reply.protocol, 2);
  assert.equal(reply.result.protocol, 2);
  assert.equal(typeof reply.result.helperVersion, 'string');
  assert.match(reply.result.node, /^v\d+\.\d+\.\d+$/);
  assert.ok(Number(reply.result.node.slice(1).split('.')[0]) >= 20);
});

test('bad lines get a failure with a code and a message, and the helper keeps serving', async () => {
  const helper = new Helper();
  const cases = [
    ['not json', null, 'bad_request'],
    ['[1,2]', null, 'bad_request'],
    ['{"protocol":2,"method":"hello"}', null, 'bad_request'],
    ['{"protocol":2,"id":"a","method":"frobnicate","params":{}}', 'a', 'unknown_method'],
    ['{"protocol":1,"id":"b","method":"hello","params":{}}', 'b', 'protocol_mismatch'],
    ['{"protocol":2,"id":"c","method":"hello","params":[]}', 'c', 'bad_request'],
    ['{"protocol":2,"id":"d","method":"analyze","params":{"root":"/tmp"}}', 'd', 'invalid_params'],
    ['{"protocol":2,"id":"e","method":"toString","params":{}}', 'e', 'unknown_method'],
  ];
  for (const [line, id, code] of cases) {
    const reply = await helper.send(line, id);
    assert.equal(reply.ok, false, line);
    assert.equal(reply.protocol, 2, line);
    assert.equal(reply.error.code, code, line);
    assert.ok(reply.error.message.length > 0, line);
    if (id) assert.equal(reply.id, id);
  }
  const hello = await helper.request('hello');
  assert.equal(hello.ok, true);
  await helper.close();
});

test('replies echo their ids and need not keep the order of the requests', async () => {
  const helper = new Helper();
  // Two requests written in one chunk: the slow analysis must not hold back the hello.
  const analyze = helper.send(JSON.stringify({ protocol: 2, id: 'slow', method: 'analyze',
    params: { root: path.join(FIXTURES, 'monorepo'), workspaceId: 'W', indexPath: path.join(tempDir(), 'file-index.json') } }), 'slow');
  const hello = helper.request('hello');
  const [a, h] = await Promise.all([analyze, hello]);
  assert.equal(a.id, 'slow');
  assert.equal(h.id, 'r1');
  assert.equal(a.ok, true);
  checkGraph(a.result.graph);
  assert.deepEqual(helper.lines.map((l) => JSON.parse(l).id), ['r1', 'slow']);
  await helper.close();
});

test('during a long analysis on parsing threads the helper answers hello, and it ends, threads and all, as soon as its input closes', async () => {
  // Files each of which holds a parsing thread for the three seconds a parse may have: the
  // analysis runs for many seconds whatever the machine.
  const root = path.join(tempDir(), 'project');
  mkdirSync(root);
  for (let i = 0; i < 32; i++) writeFileSync(path.join(root, `f${i}.ts`), SLOW_TO_PARSE);
  const helper = new Helper();
  assert.equal((await helper.request('hello')).ok, true);
  // A first analysis that fails at once brings up the runtime's file-reading threads.
  const indexPath = path.join(tempDir(), 'file-index.json');
  assert.equal((await helper.request('analyze', { root: '/nonexistent/lumeno', workspaceId: 'W', indexPath })).ok, false);
  const idle = threadCount(helper.process.pid);
  helper.request('analyze', { root, workspaceId: 'W', indexPath });
  // Parsing threads at work beside the analysis's own.
  const parsing = Math.min(2, availableParallelism());
  for (const given = performance.now(); threadCount(helper.process.pid) < idle + parsing; await delay(20)) {
    if (performance.now() - given > 60000) assert.fail('no parsing threads started within a minute');
  }
  const hello = await helper.request('hello');
  assert.equal(hello.ok, true);
  assert.deepEqual(helper.lines.map((l) => JSON.parse(l).id), ['r1', 'r2', 'r4']);
  // The client is gone: nothing more is written, and neither the helper nor a thread of it
  // runs on.
  assert.equal(await helper.close(), 0);
  assert.deepEqual(helper.lines.map((l) => JSON.parse(l).id), ['r1', 'r2', 'r4']);
});

test('a missing root or a root that is a file fails with a clear error', async () => {
  const helper = new Helper();
  const index = path.join(tempDir(), 'file-index.json');
  const missing = await helper.request('analyze', { root: '/nonexistent/lumeno-folder', workspaceId: 'W', indexPath: index });
  assert.equal(missing.ok, false);
  assert.equal(missing.error.code, 'root_not_found');
  assert.equal(missing.error.message, 'The folder /nonexistent/lumeno-folder does not exist.');
  const file = await helper.request('analyze', { root: MAIN, workspaceId: 'W', indexPath: index });
  assert.equal(file.error.code, 'root_not_directory');
  const relative = await helper.request('analyze', { root: 'relative/path', workspaceId: 'W', indexPath: index });
  assert.equal(relative.error.code, 'invalid_params');
  await helper.close();
});

test('lines are cut at their line feeds whatever the chunks, and a line over the limit is dropped as it comes', () => {
  const splitter = new LineSplitter(16);
  const bytes = Buffer.from('{"a":"é"}\r\n\n  \n{"b":1}\n');
  // Every chunk boundary, one inside the two bytes of "é" among them.
  const lines = [];
  for (let i = 0; i < bytes.length; i++) lines.push(...splitter.push(bytes.subarray(i, i + 1)));
  assert.deepEqual(lines, ['{"a":"é"}', '{"b":1}']);
  assert.deepEqual(splitter.push(Buffer.from('x'.repeat(10))), []);
  assert.deepEqual(splitter.push(Buffer.from('x'.repeat(10))), []);
  assert.deepEqual(splitter.push(Buffer.from('x\n{"c":2}\n')), [OVERLONG_LINE, '{"c":2}']);
  assert.deepEqual(splitter.parts, []);
});

test('a request line without end is refused with a clear error and the helper keeps serving', async (t) => {
  const helper = new Helper();
  t.after(() => helper.close());
  // 64 MiB in one line, written in pieces, the way a runaway writer would send it.
  const piece = 'x'.repeat(1024 * 1024);
  const refused = new Promise((resolve) => helper.waiting.set(null, resolve));
  for (let i = 0; i < 64; i++) {
    if (!helper.process.stdin.write(piece)) await new Promise((resolve) => helper.process.stdin.once('drain', resolve));
  }
  helper.process.stdin.write('\n');
  const reply = await refused;
  assert.equal(reply.ok, false);
  assert.equal(reply.error.code, 'bad_request');
  assert.equal(reply.error.message, 'The request line is longer than 1048576 bytes; it was not read.');
  assert.equal((await helper.request('hello')).ok, true);
});
