// Benchmark of "analyze" on two real trees against universal-ctags on the same trees, in the
// same run: the pinned llama.cpp source that the build fetches (C, C++, CUDA, Python,
// TypeScript, Svelte; a few thousand files) and the pinned express package from npm (a small
// JavaScript tree). For each tree and each round: `ctags -R` over the languages both read, then
// the helper with a fresh index, then the helper with the index that run wrote. Each helper
// run is a new helper process, spoken to as the program does: "hello" first, then "analyze",
// whose time, to the end of its reply line, is the figure (the time from the process's start
// is shown beside it). Prints the
// fastest, median and slowest of the rounds and the helper's peak memory; asserts nothing.
//
// Run from Sources/LumenoHelper, after the build is configured (configuring fetches the
// llama.cpp tree into <build>/_deps/llama.cpp):
//   node bench/trees-bench.js [rounds] [--helper <folder>]   all the cores this process may use
//   taskset -c 0,1 node bench/trees-bench.js [rounds]         two cores
// --helper times another copy of the helper (an older commit's, say) on the same trees.
// The runtime that runs the bench runs the helper too, so give it the Node.js Quibo carries.
// The build folder is $QUIBO_BUILD_DIR, else the clone's build/. The express package is fetched
// once with npm into <build>/helper-bench (npm's cache for it included) and kept there; the
// indexes and tag files of the runs are made there and removed. Nothing is left outside the
// clone.
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HELPER_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const CLONE = path.resolve(HELPER_DIR, '..', '..');
const BUILD = path.resolve(process.env.QUIBO_BUILD_DIR || path.join(CLONE, 'build'));
const WORK = path.join(BUILD, 'helper-bench');
const args = process.argv.slice(2);
const helperAt = args.indexOf('--helper');
const MAIN = path.join(helperAt >= 0 ? path.resolve(args.splice(helperAt, 2)[1]) : HELPER_DIR, 'dist', 'src', 'main.js');
const rounds = Number(args[0] ?? 5);

const LLAMA_COMMIT = '80fb11ac73e66d89eae2c6a91d8a77428fa733ed';
const EXPRESS = { version: '4.21.2', sha256: 'fc43a91e7dc7affb53c6ad7123a4f35485ed3c45226ae7a3847b7738e783e008' };
// What ctags reads of each tree: the languages of the helper's that ctags also knows.
const CTAGS_LANGUAGES = 'C,C++,Python,JavaScript,TypeScript';

function largeTree() {
  const tree = path.join(BUILD, '_deps', 'llama.cpp');
  if (!existsSync(path.join(tree, `.quibo-checkout-${LLAMA_COMMIT}`))) {
    console.error(`No llama.cpp tree at ${tree}: configure the build first (cmake -S . -B build ...).`);
    process.exit(1);
  }
  return tree;
}

// The express package, fetched with the build's npm and checked against its pinned hash.
function smallTree() {
  const tree = path.join(WORK, `express-${EXPRESS.version}`);
  const stamp = path.join(tree, `.unpacked-${EXPRESS.sha256}`);
  if (existsSync(stamp)) return path.join(tree, 'package');
  rmSync(tree, { recursive: true, force: true });
  mkdirSync(tree, { recursive: true });
  // The pinned npm the build installs the helper's dependencies with, run by this runtime: the
  // system may have no npm at all.
  const npm = path.join(BUILD, '_deps', 'npm', 'package', 'bin', 'npm-cli.js');
  if (!existsSync(npm)) {
    console.error(`No npm at ${npm}: configure the build first (cmake -S . -B build ...).`);
    process.exit(1);
  }
  execFileSync(process.execPath, [npm, 'pack', `express@${EXPRESS.version}`, '--pack-destination', WORK, '--cache',
    path.join(WORK, 'npm-cache'), '--silent', '--no-audit', '--no-fund', '--no-update-notifier'], { cwd: WORK, stdio: ['ignore', 'ignore', 'inherit'] });
  const tarball = path.join(WORK, `express-${EXPRESS.version}.tgz`);
  const sha256 = createHash('sha256').update(readFileSync(tarball)).digest('hex');
  if (sha256 !== EXPRESS.sha256) {
    rmSync(tarball, { force: true });
    throw new Error(`express@${EXPRESS.version}: SHA-256 ${sha256} does not match the pinned ${EXPRESS.sha256}`);
  }
  execFileSync('tar', ['-xzf', tarball, '-C', tree]);
  rmSync(tarball);
  execFileSync('touch', [stamp]);
  return path.join(tree, 'package');
}

function ctags(tree, scratch) {
  const tags = path.join(scratch, 'tags');
  const started = performance.now();
  const run = spawnSync('ctags', ['-R', `--languages=${CTAGS_LANGUAGES}`, '-f', tags, tree], { stdio: 'ignore' });
  const ms = performance.now() - started;
  if (run.error || run.status !== 0) throw new Error(`ctags failed: ${run.error?.message ?? `status ${run.status}`}`);
  rmSync(tags, { force: true });
  return { ms };
}

// The processor time a process has used so far, in milliseconds, all its threads together.
const cpuTime = (pid) => {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS;
  } catch {
    return 0;
  }
};
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

const highWater = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)?.[1] ?? 0) / 1024;
  } catch {
    return 0; // the process has just ended
  }
};

// One helper process: hello, then one analysis. Resolves with the analysis's time, the time
// from the start of the process, the peak memory and the graph's counts.
function analyze(tree, indexPath) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(process.execPath, [MAIN], { cwd: path.dirname(MAIN), stdio: ['pipe', 'pipe', 'ignore'], env: { ...process.env, NODE_ENV: 'production' } });
    let peak = 0;
    const sample = setInterval(() => { peak = Math.max(peak, highWater(child.pid)); }, 20);
    let asked = 0;
    // Each chunk is searched for the end of the line, not all that came before it: a reply of
    // megabytes comes in many chunks.
    let pieces = [];
    child.stdout.on('data', (chunk) => {
      let start = 0;
      for (let cut; (cut = chunk.indexOf(10, start)) >= 0; start = cut + 1) {
        const now = performance.now();
        pieces.push(chunk.subarray(start, cut));
        const reply = JSON.parse(Buffer.concat(pieces).toString('utf8'));
        pieces = [];
        if (reply.id === 'r1') {
          asked = performance.now();
          child.stdin.write(`${JSON.stringify({ protocol: 2, id: 'r2', method: 'analyze', params: { root: tree, workspaceId: 'BENCH', indexPath } })}\n`);
          continue;
        }
        peak = Math.max(peak, highWater(child.pid));
        const cpu = cpuTime(child.pid);
        clearInterval(sample);
        child.stdin.end();
        if (!reply.ok) {
          reject(new Error(reply.error.message));
          return;
        }
        const { stats, warnings } = reply.result.graph.metadata;
        child.on('exit', () => resolve({ ms: now - asked, fromStart: now - started, cpu, peak, stats, warnings, nodes: reply.result.graph.nodes.length }));
      }
      pieces.push(chunk.subarray(start));
    });
    child.stdin.write(`${JSON.stringify({ protocol: 2, id: 'r1', method: 'hello', params: {} })}\n`);
  });
}

const seconds = (ms) => `${(ms / 1000).toFixed(3)} s`;
function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${seconds(sorted[0])} fastest, ${seconds(sorted[Math.floor((sorted.length - 1) / 2)])} median, ${seconds(sorted.at(-1))} slowest`;
}

mkdirSync(WORK, { recursive: true });
const trees = [['llama.cpp', largeTree()], [`express ${EXPRESS.version}`, smallTree()]];
console.log(`${MAIN}\nNode.js ${process.version}, ${os.availableParallelism()} usable of ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}, ${rounds} rounds`);
for (const [name, tree] of trees) {
  const times = { ctags: [], fresh: [], reused: [], freshFromStart: [], reusedFromStart: [], freshCpu: [], reusedCpu: [] };
  let last = null;
  let peak = { fresh: 0, reused: 0 };
  for (let round = 0; round < rounds; round++) {
    const scratch = mkdtempSync(path.join(WORK, 'run-'));
    try {
      times.ctags.push(ctags(tree, scratch).ms);
      const indexPath = path.join(scratch, 'Workspaces', 'BENCH', 'file-index.json');
      for (const kind of ['fresh', 'reused']) {
        const r = await analyze(tree, indexPath);
        times[kind].push(r.ms);
        times[`${kind}FromStart`].push(r.fromStart);
        times[`${kind}Cpu`].push(r.cpu);
        peak[kind] = Math.max(peak[kind], r.peak);
        last = { ...last, [kind]: r };
      }
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
  const { stats } = last.fresh;
  console.log(`\n${name}: ${stats.files} files (fresh run: parsed ${stats.reparsed}, skipped ${stats.skipped}; reused run: reused ${last.reused.stats.reused}), ${last.fresh.nodes} components`);
  console.log(`  ctags -R         ${summary(times.ctags)}`);
  for (const kind of ['fresh', 'reused']) {
    console.log(`  helper, ${kind.padEnd(8)} ${summary(times[kind])}; ${(median(times[kind]) / median(times.ctags)).toFixed(2)} × ctags`);
    console.log(`                   from the process's start ${seconds(median(times[`${kind}FromStart`]))} median; processor time ${seconds(median(times[`${kind}Cpu`]))} median; peak ${peak[kind].toFixed(0)} MiB`);
  }
  if (last.fresh.warnings.length) console.log(`  warnings: ${last.fresh.warnings.join(' | ')}`);
}
console.log(`\nload at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
