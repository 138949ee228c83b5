// Version-control facts read straight from the repository's files (HEAD, refs, packed-refs
// and the index), so no git process runs: nothing can start hooks or file-system monitors,
// take locks, or read configuration that names programs to run. What those files name is
// not trusted to stay inside the folder: a pointer to a git folder elsewhere is not followed,
// and a ref or index entry whose name climbs out is passed over. Nor is any link on the way to
// those files that leads out of the repository's folder (a linked .git/refs would bring in
// another repository's branch and commit).
import fs from 'node:fs/promises';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { isWithin, readRegularFile, readSmallText } from './fsutil.js';

const MAX_SMALL_FILE = 1024 * 1024;
const MAX_INDEX_BYTES = 256 * 1024 * 1024;
const MAX_HASHED_FOR_DIRTY = 2000;

export function gitBlobHash(content) {
  return createHash('sha1').update(`blob ${content.length}\0`).update(content).digest('hex');
}

// `within`: the folder the file must lie in, links resolved.
const readSmall = (file, within) => readSmallText(file, MAX_SMALL_FILE, within);

// Whether `target`, with links resolved, lies in the folder `realFolder`.
async function liesIn(realFolder, target) {
  try {
    return isWithin(realFolder, await fs.realpath(target));
  } catch {
    return false;
  }
}

// A relative name with no empty, "." or ".." part, as git writes every path and ref it stores.
function isPlainRelativeName(name) {
  return !name.includes('\0') && name.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

// The repository that holds the folder: the folder itself or the nearest parent with .git.
// `inside` is the folder every file of the repository must be read from: the repository's
// own folder, or the analysed folder for a git folder that a .git file points to.
async function findRepository(root) {
  for (let dir = root; ; dir = path.dirname(dir)) {
    const dotGit = path.join(dir, '.git');
    let stat = null;
    try {
      stat = await fs.lstat(dotGit);
    } catch {
      stat = null;
    }
    if (stat?.isSymbolicLink()) {
      // This folder's repository, kept elsewhere: followed only while it stays in the folder.
      const real = await fs.realpath(dotGit).catch(() => null);
      if (!real || !isWithin(dir, real)) return null;
      stat = await fs.stat(real).catch(() => null);
      if (!stat?.isDirectory()) return null;
      return { workTree: dir, gitDir: real, commonDir: real, inside: dir };
    }
    if (stat?.isDirectory()) return { workTree: dir, gitDir: dotGit, commonDir: dotGit, inside: dir };
    if (stat?.isFile()) {
      // A linked worktree or submodule: ".git" is a file naming the real git folder.
      const pointer = (await readSmall(dotGit, dir))?.match(/^gitdir:\s*(.+?)\s*$/m)?.[1];
      if (!pointer) return null;
      // A worktree's or submodule's git folder lies elsewhere; only one inside the analysed
      // folder is read.
      const gitDir = path.resolve(dir, pointer);
      if (!(await liesIn(root, gitDir))) return null;
      const common = (await readSmall(path.join(gitDir, 'commondir'), root))?.trim();
      const commonDir = common ? path.resolve(gitDir, common) : gitDir;
      if (!(await liesIn(root, commonDir))) return null;
      return { workTree: dir, gitDir, commonDir, inside: root };
    }
    if (path.dirname(dir) === dir) return null;
  }
}

async function resolveRef(repo, ref) {
  for (const dir of [repo.gitDir, repo.commonDir]) {
    const loose = (await readSmall(path.join(dir, ref), repo.inside))?.trim();
    if (loose && /^[0-9a-f]{40,64}$/.test(loose)) return loose;
  }
  const packed = await readSmall(path.join(repo.commonDir, 'packed-refs'), repo.inside);
  for (const line of packed?.split('\n') ?? []) {
    const [hash, name] = line.trim().split(/\s+/);
    if (name === ref && /^[0-9a-f]{40,64}$/.test(hash)) return hash;
  }
  return undefined;
}

// Entries of the git index (versions 2 to 4). Returns null for a form this reader does not
// know (a split index, say), so the caller can say "unknown" instead of guessing.
export function parseGitIndex(buffer) {
  if (buffer.length < 12 || buffer.toString('latin1', 0, 4) !== 'DIRC') return null;
  const version = buffer.readUInt32BE(4);
  if (version < 2 || version > 4) return null;
  const count = buffer.readUInt32BE(8);
  const entries = new Map();
  let offset = 12;
  let previous = '';
  for (let i = 0; i < count; i++) {
    if (offset + 62 > buffer.length) return null;
    const start = offset;
    const mtimeS = buffer.readUInt32BE(offset + 8);
    const mtimeNs = buffer.readUInt32BE(offset + 12);
    const mode = buffer.readUInt32BE(offset + 24);
    const size = buffer.readUInt32BE(offset + 36);
    const hash = buffer.toString('hex', offset + 40, offset + 60);
    const flags = buffer.readUInt16BE(offset + 60);
    offset += 62;
    let extended = 0;
    if (flags & 0x4000) {
      if (version < 3) return null;
      extended = buffer.readUInt16BE(offset);
      offset += 2;
    }
    let name;
    if (version === 4) {
      let strip = 0;
      let byte;
      let shift = 0;
      // git's offset varint: each continuation adds one before shifting.
      byte = buffer[offset++];
      strip = byte & 0x7f;
      while (byte & 0x80) {
        byte = buffer[offset++];
        strip = ((strip + 1) << 7) | (byte & 0x7f);
        shift += 7;
      }
      const end = buffer.indexOf(0, offset);
      if (end < 0) return null;
      name = previous.slice(0, previous.length - strip) + buffer.toString('utf8', offset, end);
      offset = end + 1;
    } else {
      const end = buffer.indexOf(0, offset);
      if (end < 0) return null;
      name = buffer.toString('utf8', offset, end);
      const length = end - start + 1;
      offset = start + Math.ceil(length / 8) * 8;
    }
    previous = name;
    entries.set(name, {
      mtimeS, mtimeNs, mode, size, hash, stage: (flags >> 12) & 3,
      assumeValid: Boolean(flags & 0x8000), skipWorktree: Boolean(extended & 0x4000),
    });
  }
  // Extensions: a split index keeps most entries elsewhere; sparse directories stand for many.
  while (offset + 8 <= buffer.length - 20) {
    const signature = buffer.toString('latin1', offset, offset + 4);
    const length = buffer.readUInt32BE(offset + 4);
    if (signature === 'link' || signature === 'sdir') return null;
    offset += 8 + length;
  }
  return entries;
}

// files: Map rel -> { size, mtimeMs, hash? } of the walked files, rel to `root`.
// outOfTime: () => true once the analysis has used up its time.
export async function readVersionControl(root, files, outOfTime) {
  const repo = await findRepository(root);
  if (!repo) return { dirty: false };
  const facts = { dirty: false };
  const head = (await readSmall(path.join(repo.gitDir, 'HEAD'), repo.inside))?.trim();
  if (head?.startsWith('ref:')) {
    const ref = head.slice(4).trim();
    if (ref.startsWith('refs/') && isPlainRelativeName(ref)) {
      if (ref.startsWith('refs/heads/')) facts.branch = ref.slice('refs/heads/'.length);
      const hash = await resolveRef(repo, ref);
      if (hash) facts.head = hash;
    }
  } else if (head && /^[0-9a-f]{40,64}$/.test(head)) {
    facts.head = head;
  }
  facts.dirty = await isDirty(repo, root, files, outOfTime);
  return facts;
}

async function isDirty(repo, root, files, outOfTime) {
  const indexFile = path.join(repo.gitDir, 'index');
  let buffer;
  let indexStat;
  try {
    buffer = await readRegularFile(indexFile, MAX_INDEX_BYTES, repo.inside);
    if (!buffer) return true;
    indexStat = await fs.lstat(indexFile);
  } catch {
    // No index yet: a fresh repository is dirty as soon as it holds any file.
    return files.size > 0;
  }
  const entries = parseGitIndex(buffer);
  if (!entries) return true;
  const prefix = path.relative(repo.workTree, root).split(path.sep).join('/');
  const inside = prefix === '' ? (name) => name : (name) => (name.startsWith(`${prefix}/`) ? name.slice(prefix.length + 1) : null);
  const tracked = new Set();
  let hashed = 0;
  const folders = new Map(); // folder -> whether it lies inside `root`, links resolved
  const folderInside = async (folder) => {
    if (!folders.has(folder)) folders.set(folder, await liesIn(root, folder));
    return folders.get(folder);
  };
  for (const [name, entry] of entries) {
    if (!isPlainRelativeName(name)) continue;
    const rel = inside(name);
    if (rel === null) continue;
    tracked.add(rel);
    if ((entry.mode & 0o170000) === 0o160000 || entry.skipWorktree || entry.assumeValid) continue;
    if (entry.stage !== 0) return true;
    const walked = files.get(rel);
    if (walked?.hash) {
      if (walked.hash !== entry.hash) return true;
      continue;
    }
    // A listed file was seen a moment ago by a walk that never passes through a link: its size
    // and time are known. Any other is looked at now.
    let stat = walked;
    let link = false;
    if (!walked) {
      // A tracked file behind a linked folder is one git itself no longer sees there.
      if (rel.includes('/') && !(await folderInside(path.dirname(path.join(root, rel))))) return true;
      try {
        stat = await fs.lstat(path.join(root, rel));
      } catch {
        return true;
      }
      if (!stat.isFile() && !stat.isSymbolicLink()) return true;
      link = stat.isSymbolicLink();
    }
    if ((stat.size % 2 ** 32) !== entry.size) return true;
    const entryMs = entry.mtimeS * 1000 + entry.mtimeNs / 1e6;
    // A file changed within the index's own timestamp could still match on size and time.
    const racy = stat.mtimeMs >= indexStat.mtimeMs;
    if (Math.abs(stat.mtimeMs - entryMs) < 0.01 && !racy) continue;
    if (hashed++ >= MAX_HASHED_FOR_DIRTY || outOfTime() || stat.size > MAX_SMALL_FILE * 8) return true;
    try {
      const content = link ? Buffer.from(await fs.readlink(path.join(root, rel)))
        : await readRegularFile(path.join(root, rel), MAX_SMALL_FILE * 8, root);
      if (!content || gitBlobHash(content) !== entry.hash) return true;
    } catch {
      return true;
    }
  }
  for (const rel of files.keys()) if (!tracked.has(rel)) return true;
  return false;
}
