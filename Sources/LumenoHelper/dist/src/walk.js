// Finds the files of a workspace the way a developer sees it: what git would track, without
// dependency, build and tool folders. Symbolic links are never followed, so nothing outside
// the root is read and no link can lead into a loop; only regular files are listed. Folders
// are listed and files looked at with synchronous calls: the analysis's thread has nothing
// else to do meanwhile, and a round trip through the runtime's file-reading threads for each
// of thousands of files took several times as long as the calls themselves.
import fs from 'node:fs';
import path from 'node:path';
import { isUtf8 } from 'node:buffer';
import { IgnoreBudget, ignoreRules } from './ignore-rules.js';
import { isWithin, readRegularFile } from './fsutil.js';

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
// Matching a folder's entries against many ignore rules can take seconds; the event loop is
// given back this often so that other requests are still answered.
const YIELD_EVERY_MS = 50;

export class WalkBounds {
  constructor({ maxFiles, maxDepth, deadline, clock = Date.now }) {
    this.maxFiles = maxFiles;
    this.maxDepth = maxDepth;
    this.deadline = deadline;
    this.clock = clock;
  }
}

// Returns { text } for an ignore file that could be read, { tooLarge: true } for one over the
// size cap, { unreadable: true } for one that is there but could not be read, and {} when
// there is none to read. One reached through a link out of `root` (a linked .git or .git/info)
// or that is itself a link counts as none: links are never followed.
async function readIgnoreFile(file, root) {
  try {
    const content = await readRegularFile(file, MAX_IGNORE_FILE, root);
    if (content) return { text: content.toString('utf8') };
    if (!isWithin(root, fs.realpathSync(file))) return {};
    const stat = fs.lstatSync(file);
    return { tooLarge: stat.isFile() && stat.size > MAX_IGNORE_FILE };
  } catch (error) {
    // Its rules are what the user wrote: left unapplied without a word, they would let the
    // files they exclude into the analysis unnoticed.
    return NOT_THERE.has(error.code) ? {} : { unreadable: true };
  }
}
const NOT_THERE = new Set(['ENOENT', 'ENOTDIR', 'ELOOP']);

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
// `listed`, when given, is called with each file as it is found.
export async function walkWorkspace(root, bounds, listed = null) {
  const clock = bounds.clock ?? Date.now;
  const files = [];
  const warnings = [];
  let truncated = false;
  let deepFolders = 0;
  let unreadable = 0;
  let badNames = 0;
  let largeIgnoreFiles = 0;
  let unreadableIgnoreFiles = 0;
  let refusedPatterns = 0;
  let lastYield = Date.now();

  // The deadline is checked for every entry: one folder can hold enough entries, or ignore
  // rules slow enough, to overrun the budget on its own.
  const outOfTime = () => {
    if (!truncated && clock() > bounds.deadline) {
      truncated = true;
      warnings.push('The analysis ran out of time while listing files; the graph is partial.');
    }
    return truncated;
  };

  const ignoreBudget = new IgnoreBudget();
  const matcherOf = async (file, base) => {
    const { text, tooLarge, unreadable: unreadableFile } = await readIgnoreFile(file, root);
    if (tooLarge) largeIgnoreFiles += 1;
    if (unreadableFile) unreadableIgnoreFiles += 1;
    if (!text) return null;
    const { matcher, refused } = ignoreRules(text, ignoreBudget);
    refusedPatterns += refused;
    return { base, matcher };
  };

  const rootMatchers = [];
  const exclude = await matcherOf(path.join(root, '.git', 'info', 'exclude'), '');
  if (exclude) rootMatchers.push(exclude);

  // Depth-first in name order, so a bound cuts the same files off on every run.
  async function visit(relDir, depth, matchers) {
    if (outOfTime()) return;
    const absDir = relDir === '' ? root : path.join(root, relDir);
    let entries;
    let badNamesHere = 0;
    try {
      entries = fs.readdirSync(absDir, { withFileTypes: true });
      // A name that is not UTF-8 reads with a replacement character in it; it cannot be
      // written in the graph, nor even opened again by that text. Only then are the names
      // read as bytes, to tell them from names that hold the character itself.
      if (entries.some((e) => e.name.includes('\uFFFD'))) {
        const raw = fs.readdirSync(absDir, { withFileTypes: true, encoding: 'buffer' });
        entries = [];
        for (const dirent of raw) {
          if (!isUtf8(dirent.name)) badNamesHere += 1;
          else entries.push(Object.assign(dirent, { name: dirent.name.toString('utf8') }));
        }
      }
    } catch (error) {
      if (relDir === '') throw error;
      unreadable += 1;
      return;
    }
    // A Python virtual environment, whatever its name, is installed packages.
    if (relDir !== '' && entries.some((e) => e.name === 'pyvenv.cfg' && e.isFile())) return;
    badNames += badNamesHere;
    const gitignore = entries.some((e) => e.name === '.gitignore' && e.isFile())
      ? await matcherOf(path.join(absDir, '.gitignore'), relDir) : null;
    const here = gitignore ? [...matchers, gitignore] : matchers;
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

    const fileEntries = [];
    const dirEntries = [];
    for (const dirent of entries) {
      const { name } = dirent;
      if (outOfTime()) break;
      if (Date.now() - lastYield > YIELD_EVERY_MS) {
        await new Promise((resolve) => setImmediate(resolve));
        lastYield = Date.now();
      }
      const rel = relDir === '' ? name : `${relDir}/${name}`;
      if (dirent.isDirectory()) {
        if (name.startsWith('.') && !VISIBLE_HIDDEN.has(name)) continue;
        if (SKIPPED_FOLDERS.has(name)) continue;
        if (isIgnored(here, rel, true)) continue;
        dirEntries.push(rel);
      } else if (dirent.isFile()) {
        // Sockets, FIFOs, devices and links are passed over: reading one could block or
        // leave the folder.
        if (name === '.DS_Store') continue;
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
    for (const rel of fileEntries) {
      let stat = null;
      try {
        stat = fs.lstatSync(path.join(root, rel));
      } catch {
        continue; // gone since the folder was listed, or not ours to look at
      }
      if (!stat.isFile()) continue;
      const file = { rel, size: stat.size, mtimeMs: stat.mtimeMs, ctimeMs: stat.ctimeMs, ino: stat.ino };
      files.push(file);
      listed?.(file);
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
  if (badNames > 0) {
    warnings.push(`${badNames} file(s) or folder(s) whose names are not valid UTF-8 were left out.`);
  }
  if (largeIgnoreFiles > 0) {
    warnings.push(`${largeIgnoreFiles} ignore file(s) larger than ${MAX_IGNORE_FILE / 1024} KiB were not applied; the files they exclude were analysed.`);
  }
  if (unreadableIgnoreFiles > 0) {
    warnings.push(`${unreadableIgnoreFiles} ignore file(s) could not be read and were not applied; the files they exclude were analysed.`);
  }
  if (refusedPatterns > 0) {
    warnings.push(`${refusedPatterns} ignore pattern(s) too costly to match were not applied; the files they exclude were analysed.`);
  }
  return { files, warnings, truncated };
}
