// Finds the files of a workspace the way a developer sees it: what git would track, without
// dependency, build and tool folders. Symbolic links are never followed, so nothing outside
// the root is read and no link can lead into a loop; only regular files are listed.
import fs from 'node:fs/promises';
import path from 'node:path';
import ignore from 'ignore';
import { readSmallText } from './fsutil.js';

// Folders that hold installed dependencies, build output or tool state, never the project's
// own code. Hidden folders are skipped as well, except the ones listed in VISIBLE_HIDDEN.
const SKIPPED_FOLDERS = new Set([
  'node_modules', 'bower_components', 'jspm_packages', 'vendor', 'Pods', 'Carthage', 'DerivedData',
  'dist', 'build', 'out', 'target', 'obj', 'coverage', 'htmlcov', 'site-packages',
  '__pycache__', 'venv', 'virtualenv', '__snapshots__', 'storybook-static', 'tmp', 'temp',
  'Build', 'cmake-build-debug', 'cmake-build-release', 'xcuserdata',
]);
const VISIBLE_HIDDEN = new Set(['.github', '.storybook']);
const MAX_IGNORE_FILE = 256 * 1024;

export class WalkBounds {
  constructor({ maxFiles, maxDepth, deadline }) {
    this.maxFiles = maxFiles;
    this.maxDepth = maxDepth;
    this.deadline = deadline;
  }
}

const readIgnoreFile = (file) => readSmallText(file, MAX_IGNORE_FILE);

// Decides with git's precedence: the deepest .gitignore that says anything wins, and a
// negation can re-include a file only while its folder is not itself excluded.
function isIgnored(matchers, relPath, isDir) {
  for (let i = matchers.length - 1; i >= 0; i--) {
    const { base, matcher } = matchers[i];
    const local = base === '' ? relPath : relPath.slice(base.length + 1);
    const verdict = matcher.test(isDir ? local + '/' : local);
    if (verdict.ignored) return true;
    if (verdict.unignored) return false;
  }
  return false;
}

// Returns { files, warnings, truncated }; each file is { rel, size, mtimeMs, ctimeMs, ino }.
export async function walkWorkspace(root, bounds) {
  const files = [];
  const warnings = [];
  let truncated = false;
  let deepFolders = 0;
  let unreadable = 0;

  const rootMatchers = [];
  const exclude = await readIgnoreFile(path.join(root, '.git', 'info', 'exclude'));
  if (exclude) rootMatchers.push({ base: '', matcher: ignore().add(exclude) });

  // Depth-first in name order, so a bound cuts the same files off on every run.
  async function visit(relDir, depth, matchers) {
    if (truncated) return;
    if (Date.now() > bounds.deadline) {
      truncated = true;
      warnings.push('The analysis ran out of time while listing files; the graph is partial.');
      return;
    }
    const absDir = relDir === '' ? root : path.join(root, relDir);
    let entries;
    try {
      entries = await fs.readdir(absDir, { withFileTypes: true });
    } catch (error) {
      if (relDir === '') throw error;
      unreadable += 1;
      return;
    }
    // A Python virtual environment, whatever its name, is installed packages.
    if (relDir !== '' && entries.some((e) => e.name === 'pyvenv.cfg' && e.isFile())) return;
    const gitignore = entries.some((e) => e.name === '.gitignore' && e.isFile())
      ? await readIgnoreFile(path.join(absDir, '.gitignore')) : null;
    const here = gitignore ? [...matchers, { base: relDir, matcher: ignore().add(gitignore) }] : matchers;
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

    const fileEntries = [];
    const dirEntries = [];
    for (const entry of entries) {
      const rel = relDir === '' ? entry.name : `${relDir}/${entry.name}`;
      if (entry.isDirectory()) {
        if (entry.name.startsWith('.') && !VISIBLE_HIDDEN.has(entry.name)) continue;
        if (SKIPPED_FOLDERS.has(entry.name)) continue;
        if (isIgnored(here, rel, true)) continue;
        dirEntries.push(rel);
      } else if (entry.isFile()) {
        // Sockets, FIFOs, devices and links are passed over: reading one could block or
        // leave the folder.
        if (entry.name === '.DS_Store') continue;
        if (isIgnored(here, rel, false)) continue;
        fileEntries.push(rel);
      }
    }
    const room = bounds.maxFiles - files.length;
    if (fileEntries.length > room) {
      fileEntries.length = Math.max(room, 0);
      truncated = true;
      warnings.push(`The workspace has more than ${bounds.maxFiles} files; only the first ${bounds.maxFiles} were analysed.`);
    }
    const stats = await Promise.all(fileEntries.map(async (rel) => {
      try {
        return [rel, await fs.lstat(path.join(root, rel))];
      } catch {
        return [rel, null];
      }
    }));
    for (const [rel, stat] of stats) {
      if (!stat || !stat.isFile()) continue;
      files.push({ rel, size: stat.size, mtimeMs: stat.mtimeMs, ctimeMs: stat.ctimeMs, ino: stat.ino });
    }
    for (const rel of dirEntries) {
      if (truncated) return;
      if (depth + 1 > bounds.maxDepth) {
        deepFolders += 1;
        continue;
      }
      await visit(rel, depth + 1, here);
    }
  }

  await visit('', 0, rootMatchers);
  if (deepFolders > 0) {
    warnings.push(`${deepFolders} folder(s) nested deeper than ${bounds.maxDepth} levels were not analysed.`);
  }
  if (unreadable > 0) {
    warnings.push(`${unreadable} folder(s) could not be read and were left out.`);
  }
  return { files, warnings, truncated };
}
