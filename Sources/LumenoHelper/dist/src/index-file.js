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

const FORMAT = 'lumeno-file-index';
const MAX_INDEX_BYTES = 512 * 1024 * 1024;

export async function loadIndex(indexPath, root) {
  try {
    const stat = await fs.lstat(indexPath);
    if (!stat.isFile() || stat.size > MAX_INDEX_BYTES) return new Map();
    const json = JSON.parse(await fs.readFile(indexPath, 'utf8'));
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
  const temporary = `${indexPath}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`;
  try {
    await fs.writeFile(temporary, text, { mode: 0o600, flag: 'wx' });
    await fs.rename(temporary, indexPath);
  } catch (error) {
    await fs.rm(temporary, { force: true });
    throw error;
  }
}
