// Benchmark of "analyze" on a generated project of 10,000 source files: a cold run without
// an index, then a warm run with the index the first one wrote. Runs the real helper as a
// child process, prints the times and the helper's peak memory, and asserts nothing.
// Then the time each reader takes on the hostile files of the tests, at one megabyte (the
// largest file the helper reads) and at four: a reader linear in the size takes about four
// times as long for the larger, one that is quadratic sixteen times.
//   node bench/analyze-bench.js [files]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HOSTILE_FILES, MEGABYTE } from '../test/hostile-files.js';
import { extractManifest } from '../dist/src/manifests.js';
import { extractFile } from '../dist/src/extract/index.js';

const MAIN = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'dist', 'src', 'main.js');
const count = Number(process.argv[2] ?? 10000);

function generate(root) {
  writeFileSync(path.join(root, 'package.json'), JSON.stringify({ name: 'bench', dependencies: { express: '4.18.2', pg: '8.11.0' } }));
  writeFileSync(path.join(root, 'requirements.txt'), 'fastapi==0.110.0\n');
  writeFileSync(path.join(root, 'go.mod'), 'module example.com/bench\n\ngo 1.22\n');
  for (let i = 0; i < count; i++) {
    const module = `m${Math.floor(i / 100)}`;
    const kind = i % 3;
    const dir = path.join(root, ['src', 'py', 'internal'][kind], module);
    mkdirSync(dir, { recursive: true });
    if (kind === 0) {
      const peer = `../m${Math.floor(((i + 300) % count) / 100)}/f${(i + 300) % count}`;
      writeFileSync(path.join(dir, `f${i}.ts`), `import { Router } from 'express';\nimport { helper${i} } from '${peer}';\n\nconst router = Router();\n\nexport interface Item${i} { id: number; name: string }\n\nexport class Service${i} {\n  constructor(private readonly items: Item${i}[]) {}\n  find(id: number) { return this.items.find((x) => x.id === id); }\n  all() { return this.items; }\n}\n\nexport function helper${i}(x: number): number {\n  return x * ${i};\n}\n\nrouter.get('/items/${i}', (req, res) => res.json(helper${i}(1)));\n\nexport default router;\n`);
    } else if (kind === 1) {
      writeFileSync(path.join(dir, `f${i}.py`), `from fastapi import APIRouter\n\nrouter = APIRouter(prefix="/p${i}")\n\n\nclass Model${i}:\n    def __init__(self, value):\n        self.value = value\n\n    def double(self):\n        return self.value * 2\n\n\n@router.get("/")\ndef read_${i}():\n    return Model${i}(${i}).double()\n`);
    } else {
      writeFileSync(path.join(dir, `f${i}.go`), `package ${module}\n\nimport (\n\t"net/http"\n\t"example.com/bench/internal/m${Math.floor(((i + 300) % count) / 100)}"\n)\n\ntype Handler${i} struct {\n\tName string\n}\n\nfunc (h *Handler${i}) ServeHTTP(w http.ResponseWriter, r *http.Request) {\n\tw.WriteHeader(200)\n}\n\nfunc Register${i}(mux *http.ServeMux) {\n\tmux.HandleFunc("GET /g${i}", func(w http.ResponseWriter, r *http.Request) {})\n}\n`);
    }
  }
}

// Runs one analysis in a fresh helper and samples its resident memory from /proc.
function analyze(root, indexPath) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(process.execPath, [MAIN], { stdio: ['pipe', 'pipe', 'ignore'] });
    let peak = 0;
    const sample = setInterval(() => {
      try {
        const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
        peak = Math.max(peak, Number(status.match(/VmHWM:\s+(\d+)/)?.[1] ?? 0));
      } catch {
        // the process has just ended
      }
    }, 50);
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) {
        const reply = JSON.parse(out.slice(0, out.indexOf('\n')));
        const ms = performance.now() - started;
        try {
          peak = Math.max(peak, Number(readFileSync(`/proc/${child.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)?.[1] ?? 0));
        } catch {
          // ended
        }
        clearInterval(sample);
        child.stdin.end();
        if (!reply.ok) reject(new Error(reply.error.message));
        else resolve({ ms, peakMiB: peak / 1024, stats: reply.result.graph.metadata.stats, nodes: reply.result.graph.nodes.length, edges: reply.result.graph.edges.length, bytes: out.length });
      }
    });
    child.stdin.write(`${JSON.stringify({ protocol: 2, id: 'r1', method: 'analyze', params: { root, workspaceId: 'BENCH', indexPath } })}\n`);
  });
}

const root = mkdtempSync(path.join(tmpdir(), 'lumeno-bench-'));
const support = mkdtempSync(path.join(tmpdir(), 'lumeno-bench-index-'));
try {
  generate(root);
  const indexPath = path.join(support, 'file-index.json');
  for (const label of ['cold', 'warm']) {
    const r = await analyze(root, indexPath);
    console.log(`${label}: ${(r.ms / 1000).toFixed(2)} s, peak memory ${r.peakMiB.toFixed(0)} MiB, `
      + `files ${r.stats.files} (reparsed ${r.stats.reparsed}, reused ${r.stats.reused}, skipped ${r.stats.skipped}), `
      + `${r.nodes} nodes, ${r.edges} edges, reply ${(r.bytes / 1048576).toFixed(1)} MiB`);
  }
} finally {
  rmSync(root, { recursive: true, force: true });
  rmSync(support, { recursive: true, force: true });
}

// The best of three readings of each file, after one at a small size to let the code warm up.
async function readingTime(name, text) {
  const read = () => (name.endsWith('.vue') ? extractFile('Vue', name, text) : extractManifest(name, text));
  let best = Infinity;
  for (let run = 0; run < 3; run++) {
    const started = performance.now();
    await read();
    best = Math.min(best, performance.now() - started);
  }
  return best;
}

for (const [name, make] of HOSTILE_FILES) {
  await readingTime(name, make(MEGABYTE / 4).text);
  const one = await readingTime(name, make(MEGABYTE).text);
  const four = await readingTime(name, make(4 * MEGABYTE).text);
  console.log(`${name.padEnd(20)} ${one.toFixed(1).padStart(8)} ms for 1 MiB, ${four.toFixed(1).padStart(8)} ms for 4 MiB: ${(four / one).toFixed(1)} times`);
}
