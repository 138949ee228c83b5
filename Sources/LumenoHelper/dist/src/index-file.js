// The file index kept between analyses: per file its size, times, content hash and the facts
// read from it, so an unchanged file is never read or parsed again. Anything unexpected in
// it (another format, another helper version, another folder, bad JSON) makes it count as
// empty, and an entry of any unexpected shape counts as a miss; it is rewritten whole after
// each analysis, atomically.
import fs from 'node:fs/promises';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { HELPER_VERSION, EXTRACTOR_VERSION } from './version.js';
import { isFacts, isPlainObject } from './extract/facts.js';
import { isManifestFacts } from './manifests.js';
import { HelperFailure } from './protocol.js';
import { readRegularFile } from './fsutil.js';

const FORMAT = 'lumeno-file-index';
const MAX_INDEX_BYTES = 512 * 1024 * 1024;

// Throws unless nothing or a regular file is at `indexPath` (`shown` is the path as the client
// gave it). A link, FIFO, device or folder there is left alone: the index is written beside
// it and renamed over it, which would replace it, and what stands there is not the helper's.
export async function checkIndexPlace(indexPath, shown = indexPath) {
  let stat;
  try {
    stat = await fs.lstat(indexPath);
  } catch {
    // Nothing there, or nothing the helper may look at: loading finds no index, and saving
    // says so if it fails.
    return;
  }
  if (stat.isFile()) return;
  const kind = stat.isSymbolicLink() ? 'a symbolic link' : stat.isDirectory() ? 'a folder' : stat.isFIFO() ? 'a FIFO'
    : stat.isSocket() ? 'a socket' : 'a device';
  throw new HelperFailure('index_not_file',
    `The index file ${shown} is ${kind}, not a regular file; it was left as it is. Remove it to analyse this workspace.`);
}

export async function loadIndex(indexPath, root) {
  try {
    // Opened without following a link, so one swapped in after the check is not read either.
    const bytes = await readRegularFile(indexPath, MAX_INDEX_BYTES);
    if (!bytes) return new Map();
    const json = JSON.parse(bytes.toString('utf8'));
    if (json?.format !== FORMAT || json.helperVersion !== HELPER_VERSION || json.extractorVersion !== EXTRACTOR_VERSION
      || json.root !== root || typeof json.files !== 'object' || json.files === null || Array.isArray(json.files)) {
      return new Map();
    }
    const entries = new Map();
    for (const [rel, entry] of Object.entries(json.files)) {
      if (isEntry(entry)) entries.set(rel, entry);
    }
    return entries;
  } catch {
    return new Map();
  }
}

function isEntry(entry) {
  return isPlainObject(entry)
    && typeof entry.size === 'number' && typeof entry.mtimeMs === 'number' && typeof entry.hash === 'string'
    && (entry.facts === null || isFacts(entry.facts))
    && (entry.manifest === undefined || entry.manifest === null || isManifestFacts(entry.manifest));
}

export async function saveIndex(indexPath, root, entries) {
  const files = {};
  for (const rel of [...entries.keys()].sort()) files[rel] = entries.get(rel);
  const text = JSON.stringify({ format: FORMAT, helperVersion: HELPER_VERSION, extractorVersion: EXTRACTOR_VERSION, root, files });
  await fs.mkdir(path.dirname(indexPath), { recursive: true, mode: 0o700 });
  await clearStaleTemporaries(indexPath);
  const temporary = `${indexPath}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`;
  try {
    await fs.writeFile(temporary, text, { mode: 0o600, flag: 'wx' });
    await fs.rename(temporary, indexPath);
  } catch (error) {
    await fs.rm(temporary, { force: true });
    throw error;
  }
}

// A helper killed while it writes the index leaves its temporary (megabytes, for a large
// project) for good. A temporary is stale once the process named in it has ended; a live one's
// may be another helper's save of the same index under way, and is left alone.
async function clearStaleTemporaries(indexPath) {
  const folder = path.dirname(indexPath);
  const prefix = `${path.basename(indexPath)}.`;
  let entries;
  try {
    entries = await fs.readdir(folder, { withFileTypes: true });
  } catch {
    return; // the save that follows reports what is wrong with the folder
  }
  for (const entry of entries) {
    if (!entry.isFile() || !entry.name.startsWith(prefix)) continue;
    const writer = /^([1-9]\d{0,9})\.[0-9a-f]{12}\.tmp$/.exec(entry.name.slice(prefix.length));
    if (!writer || isRunning(Number(writer[1]))) continue;
    // One that cannot be removed costs room, not the index: the save goes on.
    await fs.rm(path.join(folder, entry.name), { force: true }).catch(() => {});
  }
}

// Whether a process with this id exists; one that cannot be asked counts as running.
function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code !== 'ESRCH';
  }
}
