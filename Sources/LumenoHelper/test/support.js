// Shared test support: a real helper process spoken to over its pipes, and a strict check
// of the graph format the program decodes.
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

export const HELPER_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const MAIN = path.join(HELPER_DIR, 'dist', 'src', 'main.js');
export const FIXTURES = path.join(HELPER_DIR, 'test', 'fixtures');

// Temporary folders live until the test file's process ends, and no longer.
const made = [];
process.on('exit', () => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

export function tempDir(prefix = 'lumeno-helper-') {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  made.push(dir);
  return dir;
}

// Root may read any file and enter any folder whatever its mode, so a helper that must meet
// one it may not read runs, under root, without the two capabilities that allow it. It stays
// root, and so still reaches the runtime and its own code wherever the clone lives (under
// /root, say, which no other user may enter).
const FILE_MODES_APPLY = process.getuid?.() === 0
  ? ['setpriv', '--bounding-set=-dac_override,-dac_read_search', '--']
  : [];

export class Helper {
  // heedFileModes: the helper is refused what the file modes refuse, even when the tests run
  // as root.
  constructor({ heedFileModes = false, ...options } = {}) {
    const [command, ...args] = [...(heedFileModes ? FILE_MODES_APPLY : []), process.execPath, MAIN];
    this.process = spawn(command, args, { cwd: path.dirname(MAIN), stdio: ['pipe', 'pipe', 'ignore'], ...options });
    this.waiting = new Map();
    this.lines = [];
    this.next = 0;
    let pending = '';
    this.process.stdout.setEncoding('utf8');
    this.process.stdout.on('data', (chunk) => {
      pending += chunk;
      let cut;
      while ((cut = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, cut);
        pending = pending.slice(cut + 1);
        this.lines.push(line);
        const reply = JSON.parse(line);
        const waiter = this.waiting.get(reply.id ?? null);
        if (waiter) {
          this.waiting.delete(reply.id ?? null);
          waiter(reply);
        }
      }
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  // Sends a raw line; resolves with the reply that carries `id` (null for replies without one).
  send(line, id) {
    const reply = new Promise((resolve) => this.waiting.set(id, resolve));
    this.process.stdin.write(line.endsWith('\n') ? line : `${line}\n`);
    return reply;
  }

  request(method, params = {}) {
    const id = `r${++this.next}`;
    return this.send(JSON.stringify({ protocol: 2, id, method, params }), id);
  }

  async close() {
    this.process.stdin.end();
    return this.exited;
  }
}

export async function analyzeOnce(root, indexPath = path.join(tempDir(), 'file-index.json'), workspaceId = 'WORKSPACE') {
  const helper = new Helper();
  try {
    return await helper.request('analyze', { root, workspaceId, indexPath });
  } finally {
    await helper.close();
  }
}

// A graph's or a reply's JSON text with the time of the run masked: all else of one folder's
// analysis is the same from run to run.
export const maskTime = (text) => text.replace(/"analyzedAt":"[^"]*"/g, '"analyzedAt":"(masked)"');

// A megabyte that tree-sitter needs more than the three seconds a parse may have for, on any
// machine: the TypeScript grammar tries every reading of its angle brackets and arrows.
export const SLOW_TO_PARSE = '(a, b) => (c, d) => <T,>('.repeat(40000);

// The threads of a process now: the helper's main thread, the runtime's own, and one for each
// analysis or parsing thread.
export const threadCount = (pid = 'self') => readdirSync(`/proc/${pid}/task`).length;

// A project of many files in many languages that import each other: a copy of each fixture
// `copies` times, and `count` generated sources of about 8 KiB each, enough for a backlog that
// keeps several parsing threads busy.
export function manyFiles(root, { copies = 3, count = 320 } = {}) {
  for (let c = 0; c < copies; c++) {
    for (const fixture of readdirSync(FIXTURES)) cpSync(path.join(FIXTURES, fixture), path.join(root, `copy${c}`, fixture), { recursive: true });
  }
  const body = (i) => Array.from({ length: 360 }, (_, k) => `  value${k} = ${i * k};\n`).join('');
  for (let i = 0; i < count; i++) {
    const dir = path.join(root, 'gen', `m${i % 12}`);
    mkdirSync(dir, { recursive: true });
    const peer = (i + 7) % count;
    switch (i % 4) {
      case 0:
        writeFileSync(path.join(dir, `f${i}.ts`), `import { helper${peer} } from '../m${peer % 12}/f${peer}';\nimport express from 'express';\n`
          + `export class Service${i} {\n${body(i)}  find(id: number) { return helper${peer}(id); }\n}\n`
          + `export function helper${i}(x: number): number { return x * ${i}; }\nconst router = express.Router();\nrouter.get('/items/${i}', (req, res) => res.json(helper${i}(1)));\n`);
        break;
      case 1:
        writeFileSync(path.join(dir, `f${i}.py`), `from fastapi import APIRouter\nfrom gen.m${peer % 12} import f${peer}\n\nrouter = APIRouter(prefix="/p${i}")\n\n`
          + `class Model${i}:\n${body(i).replace(/ {2}value/g, '    value').replace(/;/g, '')}\n    def double(self):\n        return 2\n\n@router.get("/")\ndef read_${i}():\n    return Model${i}()\n`);
        break;
      case 2:
        writeFileSync(path.join(dir, `f${i}.go`), `package m${i % 12}\n\nimport "net/http"\n\ntype Handler${i} struct {\n\tName string\n}\n\n`
          + `func Register${i}(mux *http.ServeMux) {\n${body(i).replace(/ {2}value/g, '\tvalue').replace(/ = /g, ' := ').replace(/;/g, '')}\tmux.HandleFunc("GET /g${i}", nil)\n}\n`);
        break;
      default:
        writeFileSync(path.join(dir, `f${i}.cpp`), `#include "f${peer}.hpp"\n#include <vector>\n\nnamespace gen {\nclass Part${i} {\n public:\n  int run() const;\n};\n\n`
          + `int Part${i}::run() const {\n  int ${body(i).trim().replace(/;\n\s*/g, ', ').replace(/;$/, '')};\n  return value1;\n}\n}  // namespace gen\n`);
        writeFileSync(path.join(dir, `f${i}.hpp`), `#pragma once\nint part${i}();\n`);
    }
  }
  return root;
}

const COMPONENT_TYPES = ['frontend', 'api', 'service', 'database', 'entry', 'library', 'test', 'config', 'external'];
const VERIFICATIONS = ['confirmed', 'inferred', 'unknown'];

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Every required key present with its JSON type, optional keys absent rather than null,
// enumerations by their exact raw values, integers within 64 bits.
export function checkGraph(graph) {
  const at = [];
  const fail = (message) => assert.fail(`${at.join('.')}: ${message}`);
  const within = (key, fn) => {
    at.push(key);
    fn();
    at.pop();
  };
  const object = (value) => isObject(value) || fail('expected an object');
  const string = (o, key) => within(key, () => (typeof o[key] === 'string' || fail(`expected a string, got ${JSON.stringify(o[key])}`)));
  const integer = (o, key) => within(key, () => (Number.isSafeInteger(o[key]) || fail(`expected an integer, got ${JSON.stringify(o[key])}`)));
  const boolean = (o, key) => within(key, () => (typeof o[key] === 'boolean' || fail('expected a boolean')));
  const list = (o, key, each) => within(key, () => {
    if (!Array.isArray(o[key])) fail('expected an array');
    o[key].forEach((item, i) => within(i, () => each(item)));
  });
  const strings = (o, key) => list(o, key, (s) => (typeof s === 'string' || fail('expected a string')));
  const oneOf = (o, key, values) => within(key, () => (values.includes(o[key]) || fail(`unexpected raw value ${JSON.stringify(o[key])}`)));
  const optional = (o, key, check) => {
    if (key in o) {
      if (o[key] === null) within(key, () => fail('optional keys are left out, not null'));
      check(o, key);
    }
  };
  const sourceRef = (r) => {
    object(r);
    string(r, 'path');
    optional(r, 'line', integer);
    optional(r, 'detail', string);
  };

  object(graph);
  integer(graph, 'schemaVersion');
  within('metadata', () => {
    const m = graph.metadata;
    object(m);
    string(m, 'workspaceId');
    string(m, 'analyzedAt');
    within('snapshot', () => {
      object(m.snapshot);
      optional(m.snapshot, 'head', string);
      optional(m.snapshot, 'branch', string);
      boolean(m.snapshot, 'dirty');
      string(m.snapshot, 'fingerprint');
    });
    list(m, 'supportedLanguages', (l) => {
      object(l);
      string(l, 'name');
      string(l, 'level');
    });
    list(m, 'languages', (l) => {
      object(l);
      string(l, 'name');
      integer(l, 'files');
      boolean(l, 'analyzed');
    });
    list(m, 'frameworks', (f) => {
      object(f);
      string(f, 'name');
      within('evidence', () => sourceRef(f.evidence));
    });
    list(m, 'entryPoints', sourceRef);
    strings(m, 'warnings');
    within('stats', () => {
      object(m.stats);
      for (const key of ['files', 'reparsed', 'reused', 'skipped']) integer(m.stats, key);
    });
  });
  list(graph, 'nodes', (n) => {
    object(n);
    for (const key of ['id', 'name', 'path', 'group']) string(n, key);
    oneOf(n, 'type', COMPONENT_TYPES);
    strings(n, 'files');
    strings(n, 'languages');
    list(n, 'symbols', (s) => {
      object(s);
      for (const key of ['name', 'kind', 'path']) string(s, key);
      integer(s, 'line');
    });
    list(n, 'routes', (r) => {
      object(r);
      string(r, 'method');
      string(r, 'path');
      within('source', () => sourceRef(r.source));
    });
    list(n, 'evidence', sourceRef);
    oneOf(n, 'verification', VERIFICATIONS);
  });
  list(graph, 'edges', (e) => {
    object(e);
    for (const key of ['id', 'source', 'target', 'relation']) string(e, key);
    list(e, 'evidence', sourceRef);
    oneOf(e, 'verification', VERIFICATIONS);
  });
  // Node ids are unique and every edge starts at a node of the graph.
  const ids = new Set(graph.nodes.map((n) => n.id));
  assert.equal(ids.size, graph.nodes.length, 'node ids are unique');
  for (const e of graph.edges) assert.ok(ids.has(e.source), `edge ${e.id} starts at a node`);
  return graph;
}
