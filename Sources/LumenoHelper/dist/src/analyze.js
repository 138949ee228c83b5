// One analysis: checks the request, lists the workspace's files, reads the facts of each
// changed file (the rest come from the index), asks the repository for its state, and builds
// the graph. Every bound that is hit leaves a partial graph and a warning, never a failure.
import fs from 'node:fs/promises';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { HelperFailure } from './protocol.js';
import { walkWorkspace } from './walk.js';
import { languageOf, isAnalyzable } from './languages.js';
import { isManifest } from './manifests.js';
import { readRegularFileNow, isWithin } from './fsutil.js';
import { gitBlobHash, readVersionControl } from './vcs.js';
import { checkIndexPlace, loadIndex, saveIndex } from './index-file.js';
import { buildGraph, compareStrings } from './graph.js';
import { WorkBudget } from './budget.js';
import { ParsePool, poolSize } from './parse-pool.js';

export const DEFAULT_LIMITS = {
  maxFiles: 100000,
  maxFileBytes: 1024 * 1024,
  maxDepth: 40,
  timeBudgetMs: 300000,
  // The whole process's resident memory, its parsing threads included.
  maxMemoryBytes: 1536 * 1024 * 1024,
  // Milliseconds on the clock the time budget is measured with. The parsing threads read
  // Date.now: a clock of the caller's own needs workers: 0.
  clock: Date.now,
  // Parsing threads: null for as many as the machine and the memory bound allow (see
  // parse-pool.js); 0 keeps the work on the analysis's own thread.
  workers: null,
};
const BATCH = 64;
// Files read and not yet parsed, and their bytes: the reading runs no further ahead of the
// parsing. Far enough for the threads to take the largest files first across most of a
// project (a large file found last would otherwise keep one thread busy after the others).
const MAX_PARSING_BYTES = 64 * 1024 * 1024;
const MAX_PARSING_FILES = 8192;

function requireString(params, key) {
  const value = params[key];
  if (typeof value !== 'string' || value === '') {
    throw new HelperFailure('invalid_params', `The analyze request needs "${key}" as a non-empty string.`);
  }
  return value;
}

// The real location of a path that may not exist yet: its nearest existing ancestor
// resolved, then the rest appended.
async function realLocation(target) {
  const missing = [];
  let current = target;
  for (;;) {
    try {
      return path.join(await fs.realpath(current), ...missing.reverse());
    } catch {
      const parent = path.dirname(current);
      if (parent === current) return target;
      missing.push(path.basename(current));
      current = parent;
    }
  }
}

async function checkRoot(root) {
  if (!path.isAbsolute(root)) throw new HelperFailure('invalid_params', `The folder path "${root}" is not absolute.`);
  let stat;
  try {
    stat = await fs.stat(root);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') throw new HelperFailure('root_not_found', `The folder ${root} does not exist.`);
    if (error.code === 'EACCES' || error.code === 'EPERM') throw new HelperFailure('root_unreadable', `The folder ${root} cannot be read.`);
    throw new HelperFailure('root_unreadable', `The folder ${root} cannot be read: ${error.message}`);
  }
  if (!stat.isDirectory()) throw new HelperFailure('root_not_directory', `${root} is not a folder.`);
  const real = await fs.realpath(root);
  try {
    await fs.readdir(real);
  } catch {
    throw new HelperFailure('root_unreadable', `The folder ${root} cannot be read.`);
  }
  return real;
}

export async function analyzeRequest(params, limits = {}) {
  const root = requireString(params, 'root');
  const workspaceId = requireString(params, 'workspaceId');
  const indexPath = requireString(params, 'indexPath');
  if (!path.isAbsolute(indexPath)) throw new HelperFailure('invalid_params', `The index path "${indexPath}" is not absolute.`);
  return { graph: await analyzeWorkspace({ root, workspaceId, indexPath }, { ...DEFAULT_LIMITS, ...limits }) };
}

export async function analyzeWorkspace({ root, workspaceId, indexPath }, limits) {
  const clock = limits.clock ?? Date.now;
  const deadline = clock() + limits.timeBudgetMs;
  // Checked inside each file's work too: one file can take long enough to carry the analysis
  // past the client's patience, which would leave the user no map at all.
  const budget = new WorkBudget(deadline, clock);
  const analyzedAt = new Date().toISOString();
  const realRoot = await checkRoot(root);
  const warnings = [];

  // The helper never writes into the folder it analyses, so an index there is not used. The
  // index's folder may lie behind a link (a support folder moved to another disk), the index
  // itself never: whatever a link there points to is not the helper's to overwrite.
  const givenIndex = path.resolve(indexPath);
  const realIndex = path.join(await realLocation(path.dirname(givenIndex)), path.basename(givenIndex));
  const indexInside = isWithin(realRoot, realIndex);
  if (indexInside) warnings.push('The index file lies inside the analysed folder, so it was not used.');
  else await checkIndexPlace(realIndex, indexPath);
  const previous = indexInside ? new Map() : await loadIndex(realIndex, realRoot);

  // Files are read a batch at a time and handed to the parsing threads, so far ahead of the
  // parsing as the bounds below allow; the answers are taken in the order of the list, so the
  // graph is the same whichever thread finishes first. Between batches the event loop is free.
  const pool = new ParsePool(limits.workers ?? poolSize(limits.maxMemoryBytes),
    { deadline: Date.now() + (deadline - clock()), budget, maxMemoryBytes: limits.maxMemoryBytes });
  // As the folder is listed, the files the index cannot vouch for say what there will be to
  // parse, and the threads that is worth start then: they take a while to start, longer when
  // several start together, and would otherwise start one by one as the backlog grew.
  let toParse = 0;
  const listed = (file) => {
    if (file.size > limits.maxFileBytes || sameFile(previous.get(file.rel), file)) return;
    if (!isManifest(file.rel) && !isAnalyzable(languageOf(file.rel), file.rel)) return;
    toParse += file.size;
    pool.expect(toParse);
  };
  let walk;
  try {
    walk = await walkWorkspace(realRoot, { maxFiles: limits.maxFiles, maxDepth: limits.maxDepth, deadline, clock }, listed);
  } catch (error) {
    pool.close();
    throw error;
  }
  warnings.push(...walk.warnings);
  const hasCpp = walk.files.some((f) => languageOf(f.rel) === 'C++');

  const files = new Map();
  const nextIndex = new Map();
  // Whether nextIndex holds anything that `previous` does not, entry for entry.
  let indexChanged = false;
  const stats = { files: walk.files.length, reparsed: 0, reused: 0, skipped: 0 };
  let tooLarge = 0;
  let unreadable = 0;
  let stoppedBy = null;
  let boundChecks = 0;

  const parsing = []; // [{ file, info, entry, outcome, result }] in the order of the list

  // Takes the answers at the head of the list that have come.
  const takeAnswers = () => {
    while (parsing.length > 0 && parsing[0].result) {
      const { file, info, entry, result } = parsing.shift();
      if (result.failure) throw new HelperFailure(result.failure.code, result.failure.message);
      if (result.outOfTime) {
        // Left out whole, and out of the index, so that the next analysis reads it again.
        stoppedBy ??= 'time';
        stats.skipped += 1;
        continue;
      }
      entry.facts = result.facts;
      entry.manifest = result.manifest;
      reuse(info, entry);
      nextIndex.set(file.rel, entry);
      indexChanged = true;
      stats.reparsed += 1;
    }
  };

  const pending = [];
  const flush = async () => {
    for (const { file, info, old, manifestFile } of pending) {
      let content = null;
      try {
        content = readRegularFileNow(path.join(realRoot, file.rel), limits.maxFileBytes, realRoot);
      } catch {
        // counted as unreadable below
      }
      if (!content) {
        unreadable += 1;
        stats.skipped += 1;
        continue;
      }
      const hash = gitBlobHash(content);
      const entry = { size: file.size, mtimeMs: file.mtimeMs, ctimeMs: file.ctimeMs, ino: file.ino, hash, facts: null, manifest: null };
      if (old && old.hash === hash) {
        // Touched but unchanged: the old facts still hold.
        Object.assign(entry, { facts: old.facts, manifest: old.manifest });
        reuse(info, entry);
        nextIndex.set(file.rel, entry);
        indexChanged = true;
        stats.reused += 1;
        continue;
      }
      // A parse can take seconds; once the time is up, no more are started.
      if (!stoppedBy && budget.exhausted()) stoppedBy = 'time';
      if (stoppedBy) {
        stats.skipped += 1;
        continue;
      }
      const job = { rel: file.rel, language: info.language, analyzable: info.analyzable, manifest: manifestFile, bytes: content };
      const item = { file, info, entry, result: null };
      item.outcome = pool.run(job).then((result) => { item.result = result; });
      parsing.push(item);
    }
    pending.length = 0;
    takeAnswers();
    await pool.roomFor(MAX_PARSING_BYTES, MAX_PARSING_FILES);
    takeAnswers();
    await new Promise((resolve) => setImmediate(resolve));
  };

  try {
    for (const file of walk.files) {
      let language = languageOf(file.rel);
      if (language === 'C' && hasCpp && /\.h$/.test(file.rel)) language = 'C++';
      const manifestFile = isManifest(file.rel);
      const analyzable = isAnalyzable(language, file.rel);
      const info = { language, analyzable, facts: null, manifest: null, size: file.size, mtimeMs: file.mtimeMs, hash: null };
      files.set(file.rel, info);
      if (!analyzable && !manifestFile) {
        stats.skipped += 1;
        continue;
      }
      if (pending.length >= BATCH) await flush();
      if (!stoppedBy && pending.length === 0 && boundChecks++ % BATCH === 0) {
        if (budget.exhausted()) stoppedBy = 'time';
        else if (process.memoryUsage.rss() > limits.maxMemoryBytes) stoppedBy = 'memory';
      }
      if (stoppedBy) {
        stats.skipped += 1;
        continue;
      }
      if (file.size > limits.maxFileBytes) {
        tooLarge += 1;
        stats.skipped += 1;
        continue;
      }
      const old = previous.get(file.rel);
      if (sameFile(old, file)) {
        reuse(info, old);
        nextIndex.set(file.rel, old);
        stats.reused += 1;
        continue;
      }
      pending.push({ file, info, old, manifestFile });
    }
    await flush();
    await Promise.all(parsing.map(({ outcome }) => outcome));
    takeAnswers();
  } catch (error) {
    pool.close();
    throw error;
  }
  // No thread outlives its analysis, to hold its memory while the helper waits for the next;
  // they end while the graph is built.
  const closing = pool.close();

  if (stoppedBy === 'time') warnings.push('The analysis ran out of time; the files not yet read were left out and the graph is partial.');
  if (stoppedBy === 'memory') warnings.push('The analysis reached its memory limit; the files not yet read were left out and the graph is partial.');
  if (tooLarge) warnings.push(`${tooLarge} file(s) larger than ${Math.round(limits.maxFileBytes / 1024)} KiB were not analysed.`);
  if (unreadable) warnings.push(`${unreadable} file(s) could not be read and were left out.`);
  // Counted over the facts reused from the index too: a parse cut short stays so in the index
  // until the file changes, and leaves the graph as incomplete at every analysis.
  const slow = [...files.values()].filter((info) => info.facts?.incomplete).length;
  if (slow) warnings.push(`${slow} file(s) took too long to parse; their symbols may be incomplete.`);

  const snapshot = await snapshotOf(realRoot, files, () => clock() > deadline);
  const graph = buildGraph({
    files, workspaceId, rootName: path.basename(realRoot), snapshot,
    warnings: [...new Set(warnings)], stats, analyzedAt,
  });

  // An index that would be written with the very entries it holds is left as it is.
  if (!indexInside && (indexChanged || nextIndex.size !== previous.size)) {
    try {
      await saveIndex(realIndex, realRoot, nextIndex);
    } catch (error) {
      graph.metadata.warnings.push(`The file index could not be saved (${error.code ?? error.message}); the next analysis will read every file again.`);
    }
  }
  await closing;
  return graph;
}

// Whether the index's entry was made from this very file, as the walk found it.
function sameFile(entry, file) {
  return entry !== undefined && entry.size === file.size && entry.mtimeMs === file.mtimeMs && entry.ctimeMs === file.ctimeMs && entry.ino === file.ino;
}

function reuse(info, entry) {
  info.facts = entry.facts ?? null;
  info.manifest = entry.manifest ?? null;
  info.hash = entry.hash;
}

// The repository's state, and a fingerprint of the folder's content: the same files with
// the same bytes give the same fingerprint, on any machine.
async function snapshotOf(realRoot, files, outOfTime) {
  const vcs = await readVersionControl(realRoot, files, outOfTime);
  const digest = createHash('sha256');
  digest.update(`head:${vcs.head ?? ''}\n`);
  for (const rel of [...files.keys()].sort(compareStrings)) {
    const info = files.get(rel);
    digest.update(`${rel}\0${info.size}\0${info.hash ?? Math.trunc(info.mtimeMs)}\n`);
  }
  const snapshot = { dirty: vcs.dirty, fingerprint: digest.digest('hex') };
  if (vcs.head) snapshot.head = vcs.head;
  if (vcs.branch) snapshot.branch = vcs.branch;
  return snapshot;
}
