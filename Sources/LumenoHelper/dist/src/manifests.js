// Package manifests: what marks a folder as a package or app, its name, its dependencies
// (with the line that names each) and the files it declares as entry points. Read as text
// or JSON only; nothing in them is executed.
import path from 'node:path';
import { isPlainObject, tupleList } from './extract/facts.js';
import { OutOfTime, UNLIMITED } from './budget.js';
import { lineLocator } from './source-lines.js';

export const MANIFEST_NAMES = new Set(['package.json', 'requirements.txt', 'pyproject.toml', 'setup.py', 'Pipfile', 'go.mod',
  'Cargo.toml', 'pom.xml', 'build.gradle', 'build.gradle.kts', 'Package.swift', 'composer.json', 'Gemfile', 'pubspec.yaml',
  'pnpm-workspace.yaml', 'go.work', 'docker-compose.yml', 'docker-compose.yaml', 'compose.yml', 'compose.yaml', 'CMakeLists.txt',
  'manage.py', 'tsconfig.json', 'jsconfig.json']);

export function isManifest(relPath) {
  return MANIFEST_NAMES.has(path.posix.basename(relPath));
}

const isString = (value) => typeof value === 'string';
const optional = (check) => (value) => value === undefined || value === null || check(value);
const isDeps = tupleList(isString, Number.isInteger, (dev) => typeof dev === 'boolean');
const isMain = tupleList(isString, Number.isInteger, isString);

// Whether a stored value has the shape extractManifest() gives, down to the type of every
// element the graph and the resolver read.
export function isManifestFacts(manifest) {
  return isPlainObject(manifest)
    && isString(manifest.ecosystem)
    && optional(isString)(manifest.name)
    && isDeps(manifest.deps)
    && isMain(manifest.main)
    && Array.isArray(manifest.workspaces) && manifest.workspaces.every(isString)
    && optional(isString)(manifest.modulePath)
    && optional(isString)(manifest.baseUrl)
    && optional((flag) => typeof flag === 'boolean')(manifest.notPackage)
    && optional((flag) => typeof flag === 'boolean')(manifest.workspaceOnly)
    && (manifest.ecosystem !== 'tsconfig'
      || (isPlainObject(manifest.paths) && Object.values(manifest.paths).every((targets) => Array.isArray(targets) && targets.every(isString))));
}

// Every reader below is linear in the size of its file: a manifest is the first file of a project
// a hostile folder can make huge, and a pattern that searches the rest of the file again from
// every match, or a line count that starts from the top for each match, turns one file of a
// megabyte into minutes of work. Each loop takes a step of the analysis's time budget.

// Where each JSON string literal of a valid JSON text first occurs, keyed by its text as written,
// quotes included.
function stringLiterals(source, budget) {
  const first = new Map();
  for (const m of source.matchAll(/"[^"\\]*(?:\\.[^"\\]*)*"/g)) {
    budget.step();
    if (!first.has(m[0])) first.set(m[0], m.index);
  }
  return first;
}

// The line of the first string literal `"text"`, or line 1 when there is none.
function lineOfKeyIn(source, budget) {
  let literals = null;
  const lineOf = lineLocator(source);
  return (text) => {
    literals ??= stringLiterals(source, budget);
    return lineOf(literals.get(`"${text}"`) ?? -1);
  };
}

const isJsonWhiteSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r';

// The end (past the closing quote) of the string literal that starts at `open`, or the end of
// the text for one that never closes.
function stringEnd(text, open) {
  for (let i = open + 1; i < text.length; i++) {
    if (text[i] === '\\') i += 1;
    else if (text[i] === '"') return i + 1;
  }
  return text.length;
}

// JSON with comments and trailing commas, as tsconfig.json allows, made plain JSON in one pass.
// Strings are copied untouched, so a "//" or a ",]" inside one stays.
function stripJsonComments(text, budget) {
  const out = [];
  let copyFrom = 0;
  let comma = -1; // the place in `out` of a comma that a closing bracket would make trailing
  const copyTo = (end) => {
    if (end > copyFrom) out.push(text.slice(copyFrom, end));
  };
  for (let i = 0; i < text.length;) {
    budget.step();
    const c = text[i];
    if (c === '"') {
      comma = -1;
      i = stringEnd(text, i);
    } else if (c === '/' && (text[i + 1] === '/' || text[i + 1] === '*')) {
      copyTo(i);
      const close = text[i + 1] === '/' ? text.indexOf('\n', i + 2) : text.indexOf('*/', i + 2);
      i = close < 0 ? text.length : text[i + 1] === '/' ? close : close + 2;
      copyFrom = i;
    } else if (c === ',') {
      copyTo(i);
      out.push(',');
      comma = out.length - 1;
      copyFrom = i += 1;
    } else {
      if (c === '}' || c === ']') {
        if (comma >= 0) out[comma] = '';
        comma = -1;
      } else if (!isJsonWhiteSpace(c)) {
        comma = -1;
      }
      i += 1;
    }
  }
  copyTo(text.length);
  return out.join('');
}

function packageJson(source, budget) {
  let json;
  try {
    json = JSON.parse(source);
  } catch {
    return null;
  }
  if (!json || typeof json !== 'object' || Array.isArray(json)) return null;
  const lineOfKey = lineOfKeyIn(source, budget);
  const deps = [];
  for (const field of ['dependencies', 'devDependencies', 'peerDependencies', 'optionalDependencies']) {
    const table = json[field];
    if (table && typeof table === 'object') {
      for (const name of Object.keys(table)) {
        budget.step();
        deps.push([name, lineOfKey(name), field === 'devDependencies']);
      }
    }
  }
  const main = [];
  if (typeof json.main === 'string') main.push([json.main, lineOfKey('main'), 'package.json main']);
  if (typeof json.bin === 'string') main.push([json.bin, lineOfKey('bin'), 'package.json bin']);
  else if (json.bin && typeof json.bin === 'object') {
    for (const value of Object.values(json.bin)) {
      budget.step();
      if (typeof value === 'string') main.push([value, lineOfKey('bin'), 'package.json bin']);
    }
  }
  const start = json.scripts?.start;
  const script = typeof start === 'string' ? start.match(/(?:^|\s)(?:node|ts-node|tsx|nodemon|bun)\s+([^\s;&|]+\.[cm]?[jt]sx?)/) : null;
  if (script) main.push([script[1], lineOfKey('start'), 'package.json start script']);
  let workspaces = Array.isArray(json.workspaces) ? json.workspaces : Array.isArray(json.workspaces?.packages) ? json.workspaces.packages : [];
  workspaces = workspaces.filter((w) => typeof w === 'string');
  return { ecosystem: 'npm', name: typeof json.name === 'string' ? json.name : null, deps, main, workspaces };
}

// Calls visit(text, line number) for each line of a text; each line is a step of the budget.
function forEachLine(source, budget, visit) {
  const all = source.split(/\r?\n/);
  for (let i = 0; i < all.length; i++) {
    budget.step();
    visit(all[i], i + 1);
  }
}

function requirements(source, budget) {
  const deps = [];
  forEachLine(source, budget, (text, line) => {
    const m = text.match(/^\s*([A-Za-z0-9][A-Za-z0-9._-]*)(\[[^\]]*\])?\s*([<>=!~;@]|$)/);
    if (m && !text.trim().startsWith('-')) deps.push([m[1], line, false]);
  });
  return { ecosystem: 'pypi', name: null, deps, main: [], workspaces: [] };
}

// The name of a TOML table header line such as "[tool.poetry]", or null.
const tomlHeader = (text) => text.match(/^\s*\[([^\]]+)\]\s*$/)?.[1].trim() ?? null;

function pyproject(source, budget) {
  const deps = [];
  // What the current table holds, decided once at its header rather than again on every line.
  let namesProject = false;
  let optionalDependencies = false;
  let poetryDependencies = false;
  let inArray = false;
  let name = null;
  forEachLine(source, budget, (text, line) => {
    const header = tomlHeader(text);
    if (header !== null) {
      namesProject = header === 'project' || header === 'tool.poetry';
      optionalDependencies = header.startsWith('project.optional-dependencies');
      poetryDependencies = /^tool\.poetry\.(dev-)?dependencies$|^tool\.poetry\.group\.[^.]+\.dependencies$/.test(header);
      inArray = false;
      return;
    }
    if (namesProject) {
      const n = text.match(/^\s*name\s*=\s*["']([^"']+)["']/);
      if (n) name ??= n[1];
    }
    if (/^\s*(dependencies|requires|optional-dependencies)\s*=\s*\[/.test(text) || (optionalDependencies && /=\s*\[/.test(text))) inArray = true;
    if (inArray) {
      for (const m of text.matchAll(/["']([A-Za-z0-9][A-Za-z0-9._-]*)/g)) {
        budget.step();
        deps.push([m[1], line, false]);
      }
      if (text.includes(']')) inArray = false;
      return;
    }
    if (poetryDependencies) {
      const m = text.match(/^\s*([A-Za-z0-9][A-Za-z0-9._-]*)\s*=/);
      if (m && m[1] !== 'python') deps.push([m[1], line, false]);
    }
  });
  return { ecosystem: 'pypi', name, deps, main: [], workspaces: [] };
}

function goMod(source, budget) {
  const deps = [];
  let modulePath = null;
  let inRequire = false;
  forEachLine(source, budget, (text, line) => {
    const module = text.match(/^\s*module\s+(\S+)/);
    if (module) modulePath = module[1];
    if (/^\s*require\s*\(/.test(text)) {
      inRequire = true;
      return;
    }
    if (inRequire && /^\s*\)/.test(text)) inRequire = false;
    const m = inRequire ? text.match(/^\s*(\S+)\s+v/) : text.match(/^\s*require\s+(\S+)\s+v/);
    if (m) deps.push([m[1], line, false]);
  });
  return { ecosystem: 'go', name: modulePath, modulePath, deps, main: [], workspaces: [] };
}

// Line by line: a multi-line pattern that starts with "^\s*" runs from every line start across
// all the blank lines after it.
function goWork(source, budget) {
  const members = [];
  forEachLine(source, budget, (text) => {
    const m = text.match(/^\s*(?:use\s+)?(\.{1,2}\/[^\s)]*|\.)\s*$/);
    if (m) members.push(m[1]);
  });
  return { ecosystem: 'go', name: null, deps: [], main: [], workspaces: members };
}

function cargo(source, budget) {
  const deps = [];
  let section = '';
  let dependencyTable = false;
  let name = null;
  let members = [];
  forEachLine(source, budget, (text, line) => {
    const header = tomlHeader(text);
    if (header !== null) {
      section = header;
      dependencyTable = /(^|\.)(dev-|build-)?dependencies$/.test(section);
      return;
    }
    if (section === 'package') {
      const n = text.match(/^\s*name\s*=\s*"([^"]+)"/);
      if (n) name = n[1];
    }
    if (dependencyTable) {
      const m = text.match(/^\s*([A-Za-z0-9_-]+)\s*=/);
      if (m) deps.push([m[1], line, false]);
    }
    if (section === 'workspace' && /^\s*members\s*=/.test(text)) members = [...text.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
  });
  return { ecosystem: 'cargo', name, deps, main: [], workspaces: members };
}

// pom.xml, read tag by tag in one pass with the elements open at each point: a lazy pattern from
// every <dependency> to the next <artifactId> searches to the end of the file again for each
// element that never has one.
function maven(source, budget) {
  const lineOf = lineLocator(source);
  const deps = [];
  const modules = [];
  let name = null;
  const open = []; // names of the elements open, innermost last
  const openCount = new Map();
  let text = null; // { element, parent, start, line } of an <artifactId> or <module> being read
  // The name is followed by a blank, a slash or ">", so a long name without an end is given up
  // at once instead of tried at every length.
  const tags = /<!--|<(\/?)([A-Za-z_][\w.:-]*)(?=[\s/>])[^<>]*?(\/?)>/g;
  for (let m; (m = tags.exec(source));) {
    budget.step();
    if (m[0] === '<!--') {
      const end = source.indexOf('-->', tags.lastIndex);
      if (end < 0) break;
      tags.lastIndex = end + 3;
      continue;
    }
    const [, closing, element, selfClosing] = m;
    if (closing) {
      if (text?.element === element) {
        const value = source.slice(text.start, m.index).trim();
        if (value && !/[\s<]/.test(value)) {
          if (element === 'module') modules.push(value);
          else if (text.parent === 'dependency' || text.parent === 'parent') deps.push([value, text.line, false]);
          else if (text.parent === 'project') name ??= value;
        }
      }
      text = null;
      if (openCount.get(element)) {
        // Elements left open inside this one (malformed XML) close with it.
        for (let inner; (inner = open.pop()) !== undefined;) {
          openCount.set(inner, openCount.get(inner) - 1);
          if (inner === element) break;
        }
      }
      continue;
    }
    if (selfClosing) continue;
    text = element === 'artifactId' || element === 'module'
      ? { element, parent: open.at(-1), start: tags.lastIndex, line: lineOf(m.index) } : null;
    open.push(element);
    openCount.set(element, (openCount.get(element) ?? 0) + 1);
  }
  return { ecosystem: 'maven', name, deps, main: [], workspaces: modules };
}

function gradle(source, budget) {
  const lineOf = lineLocator(source);
  const deps = [];
  for (const m of source.matchAll(/["']([\w.-]+):([\w.-]+)(?::[^"']*)?["']/g)) {
    budget.step();
    deps.push([m[2], lineOf(m.index), false]);
  }
  for (const m of source.matchAll(/id\s*\(?\s*["']org\.springframework\.boot["']/g)) {
    budget.step();
    deps.push(['spring-boot-starter', lineOf(m.index), false]);
  }
  return { ecosystem: 'maven', name: null, deps, main: [], workspaces: [] };
}

// Each ".package(" declaration is read up to its closing parenthesis or the next declaration,
// whichever comes first, so no declaration's search runs on through the ones after it.
function swiftPackage(source, budget) {
  const lineOf = lineLocator(source);
  const starts = [];
  for (const m of source.matchAll(/\.package\s*\(/g)) {
    budget.step();
    starts.push(m.index);
  }
  const deps = [];
  let close = -1;
  for (let k = 0; k < starts.length; k++) {
    budget.step();
    if (close !== Infinity && close < starts[k]) {
      close = source.indexOf(')', starts[k]);
      if (close < 0) close = Infinity;
    }
    const end = Math.min(close, starts[k + 1] ?? source.length, source.length);
    const url = source.slice(starts[k], end).match(/url:\s*"([^"]*)"/)?.[1];
    const repository = url?.match(/\/([^/]+)$/)?.[1].replace(/\.git$/, '');
    if (!repository) continue;
    deps.push([repository.toLowerCase() === 'vapor' ? 'Vapor' : repository, lineOf(starts[k]), false]);
  }
  const name = source.match(/Package\s*\(\s*name:\s*"([^"]+)"/)?.[1] ?? null;
  return { ecosystem: 'swift', name, deps, main: [], workspaces: [] };
}

// Dependencies named in quotes after the first "install_requires".
function setupPy(source, budget) {
  const lineOf = lineLocator(source);
  const marker = source.indexOf('install_requires');
  const deps = [];
  if (marker >= 0) {
    const requirement = /["']([A-Za-z0-9][A-Za-z0-9._-]*)\s*(?:[<>=~!][^"']*)?["']/g;
    requirement.lastIndex = marker + 'install_requires'.length;
    for (let m; (m = requirement.exec(source));) {
      budget.step();
      deps.push([m[1], lineOf(m.index), false]);
    }
  }
  return { ecosystem: 'pypi', name: null, deps, main: [], workspaces: [] };
}

function keyed(ecosystem, source, pattern, budget) {
  const deps = [];
  forEachLine(source, budget, (text, line) => {
    const m = text.match(pattern);
    if (m) deps.push([m[1], line, false]);
  });
  return { ecosystem, name: null, deps, main: [], workspaces: [] };
}

function composer(source, budget) {
  let json;
  try {
    json = JSON.parse(source);
  } catch {
    return null;
  }
  const lineOfKey = lineOfKeyIn(source, budget);
  const names = Object.keys({ ...(json?.require ?? {}), ...(json?.['require-dev'] ?? {}) });
  const deps = names.map((n) => {
    budget.step();
    return [n, lineOfKey(n), false];
  });
  return { ecosystem: 'composer', name: typeof json?.name === 'string' ? json.name : null, deps, main: [], workspaces: [] };
}

function pubspec(source, budget) {
  const result = keyed('pub', source, /^\s{2}([a-z_][a-z0-9_]*)\s*:/, budget);
  result.name = source.match(/^name:\s*(\S+)/m)?.[1] ?? null;
  return result;
}

function pnpmWorkspace(source, budget) {
  const globs = [];
  forEachLine(source, budget, (text) => {
    const m = text.match(/^\s*-\s*["']?([^"'\s#]+)/);
    if (m) globs.push(m[1]);
  });
  return { ecosystem: 'npm', name: null, deps: [], main: [], workspaces: globs, workspaceOnly: true };
}

function dockerCompose(source, budget) {
  const deps = [];
  forEachLine(source, budget, (text, line) => {
    const m = text.match(/^\s*image:\s*["']?([^"'\s]+)/);
    if (m) deps.push([m[1], line, false]);
  });
  return { ecosystem: 'docker', name: null, deps, main: [], workspaces: [], notPackage: true };
}

// "project(" may put its name on a later line; only the blanks before "project" are kept to its
// own line, so the search from each line start stops there.
function cmakeProject(source) {
  return { ecosystem: 'cmake', name: source.match(/^[ \t]*project\s*\(\s*([A-Za-z0-9_.-]+)/im)?.[1] ?? null, deps: [], main: [], workspaces: [] };
}

// Returns the manifest facts of a file, or null when it is not one this helper reads. Throws
// OutOfTime when `budget` runs out while the file is read.
export function extractManifest(relPath, source, budget = UNLIMITED) {
  const base = path.posix.basename(relPath);
  switch (base) {
    case 'package.json': return packageJson(source, budget);
    case 'requirements.txt': return requirements(source, budget);
    case 'pyproject.toml': return pyproject(source, budget);
    case 'Pipfile': return keyed('pypi', source, /^\s*([A-Za-z0-9][A-Za-z0-9._-]*)\s*=/, budget);
    case 'setup.py': return setupPy(source, budget);
    case 'manage.py': return { ecosystem: 'pypi', name: null, deps: /django/i.test(source) ? [['django', 1, false]] : [], main: [['manage.py', 1, 'Django management script']], workspaces: [], notPackage: true };
    case 'go.mod': return goMod(source, budget);
    case 'go.work': return { ...goWork(source, budget), workspaceOnly: true };
    case 'Cargo.toml': return cargo(source, budget);
    case 'pom.xml': return maven(source, budget);
    case 'build.gradle':
    case 'build.gradle.kts': return gradle(source, budget);
    case 'Package.swift': return swiftPackage(source, budget);
    case 'composer.json': return composer(source, budget);
    case 'Gemfile': return keyed('gem', source, /^\s*gem\s+["']([^"']+)["']/, budget);
    case 'pubspec.yaml': return pubspec(source, budget);
    case 'pnpm-workspace.yaml': return pnpmWorkspace(source, budget);
    case 'docker-compose.yml':
    case 'docker-compose.yaml':
    case 'compose.yml':
    case 'compose.yaml': return dockerCompose(source, budget);
    case 'tsconfig.json':
    case 'jsconfig.json': return tsconfig(source, budget);
    case 'CMakeLists.txt': return cmakeProject(source);
    default: return null;
  }
}

// Path aliases such as "@/*": ["./src/*"], used to resolve imports.
function tsconfig(source, budget) {
  let json;
  try {
    json = JSON.parse(stripJsonComments(source, budget));
  } catch (error) {
    if (error instanceof OutOfTime) throw error;
    return null;
  }
  const options = json?.compilerOptions ?? {};
  const paths = {};
  if (options.paths && typeof options.paths === 'object') {
    for (const [alias, targets] of Object.entries(options.paths)) {
      budget.step();
      if (Array.isArray(targets)) paths[alias] = targets.filter((t) => typeof t === 'string');
    }
  }
  return { ecosystem: 'tsconfig', name: null, deps: [], main: [], workspaces: [], notPackage: true,
    baseUrl: typeof options.baseUrl === 'string' ? options.baseUrl : null, paths };
}
