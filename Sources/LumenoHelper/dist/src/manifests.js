// Package manifests: what marks a folder as a package or app, its name, its dependencies
// (with the line that names each) and the files it declares as entry points. Read as text
// or JSON only; nothing in them is executed.
import path from 'node:path';
import { isPlainObject, tupleList } from './extract/facts.js';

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

const lineAt = (source, index) => (index < 0 ? 1 : source.slice(0, index).split('\n').length);

function lineOfText(source, needle) {
  return lineAt(source, source.indexOf(needle));
}

function stripJsonComments(text) {
  return text.replace(/("(?:[^"\\]|\\.)*")|\/\/[^\n]*|\/\*[\s\S]*?\*\//g, (m, str) => str ?? '').replace(/,(\s*[}\]])/g, '$1');
}

function packageJson(source) {
  let json;
  try {
    json = JSON.parse(source);
  } catch {
    return null;
  }
  if (!json || typeof json !== 'object' || Array.isArray(json)) return null;
  const deps = [];
  for (const field of ['dependencies', 'devDependencies', 'peerDependencies', 'optionalDependencies']) {
    const table = json[field];
    if (table && typeof table === 'object') {
      for (const name of Object.keys(table)) deps.push([name, lineOfText(source, `"${name}"`), field === 'devDependencies']);
    }
  }
  const main = [];
  if (typeof json.main === 'string') main.push([json.main, lineOfText(source, '"main"'), 'package.json main']);
  if (typeof json.bin === 'string') main.push([json.bin, lineOfText(source, '"bin"'), 'package.json bin']);
  else if (json.bin && typeof json.bin === 'object') {
    for (const value of Object.values(json.bin)) if (typeof value === 'string') main.push([value, lineOfText(source, '"bin"'), 'package.json bin']);
  }
  const start = json.scripts?.start;
  const script = typeof start === 'string' ? start.match(/(?:^|\s)(?:node|ts-node|tsx|nodemon|bun)\s+([^\s;&|]+\.[cm]?[jt]sx?)/) : null;
  if (script) main.push([script[1], lineOfText(source, '"start"'), 'package.json start script']);
  let workspaces = Array.isArray(json.workspaces) ? json.workspaces : Array.isArray(json.workspaces?.packages) ? json.workspaces.packages : [];
  workspaces = workspaces.filter((w) => typeof w === 'string');
  return { ecosystem: 'npm', name: typeof json.name === 'string' ? json.name : null, deps, main, workspaces };
}

function lines(source) {
  return source.split(/\r?\n/);
}

function requirements(source) {
  const deps = [];
  lines(source).forEach((text, i) => {
    const m = text.match(/^\s*([A-Za-z0-9][A-Za-z0-9._-]*)(\[[^\]]*\])?\s*([<>=!~;@]|$)/);
    if (m && !text.trim().startsWith('-')) deps.push([m[1], i + 1, false]);
  });
  return { ecosystem: 'pypi', name: null, deps, main: [], workspaces: [] };
}

function pyproject(source) {
  const deps = [];
  let section = '';
  let inArray = false;
  let name = null;
  lines(source).forEach((text, i) => {
    const header = text.match(/^\s*\[([^\]]+)\]\s*$/);
    if (header) {
      section = header[1].trim();
      inArray = false;
      return;
    }
    if (section === 'project' || section === 'tool.poetry') {
      const n = text.match(/^\s*name\s*=\s*["']([^"']+)["']/);
      if (n) name ??= n[1];
    }
    if (/^\s*(dependencies|requires|optional-dependencies)\s*=\s*\[/.test(text) || (section.startsWith('project.optional-dependencies') && /=\s*\[/.test(text))) inArray = true;
    if (inArray) {
      for (const m of text.matchAll(/["']([A-Za-z0-9][A-Za-z0-9._-]*)/g)) deps.push([m[1], i + 1, false]);
      if (text.includes(']')) inArray = false;
      return;
    }
    if (/^tool\.poetry\.(dev-)?dependencies$|^tool\.poetry\.group\.[^.]+\.dependencies$/.test(section)) {
      const m = text.match(/^\s*([A-Za-z0-9][A-Za-z0-9._-]*)\s*=/);
      if (m && m[1] !== 'python') deps.push([m[1], i + 1, false]);
    }
  });
  return { ecosystem: 'pypi', name, deps, main: [], workspaces: [] };
}

function goMod(source) {
  const deps = [];
  let modulePath = null;
  let inRequire = false;
  lines(source).forEach((text, i) => {
    const module = text.match(/^\s*module\s+(\S+)/);
    if (module) modulePath = module[1];
    if (/^\s*require\s*\(/.test(text)) {
      inRequire = true;
      return;
    }
    if (inRequire && /^\s*\)/.test(text)) inRequire = false;
    const m = inRequire ? text.match(/^\s*(\S+)\s+v/) : text.match(/^\s*require\s+(\S+)\s+v/);
    if (m) deps.push([m[1], i + 1, false]);
  });
  return { ecosystem: 'go', name: modulePath, modulePath, deps, main: [], workspaces: [] };
}

function goWork(source) {
  const members = [];
  for (const m of source.matchAll(/^\s*(?:use\s+)?(\.{1,2}\/[^\s)]*|\.)\s*$/gm)) members.push(m[1]);
  return { ecosystem: 'go', name: null, deps: [], main: [], workspaces: members };
}

function cargo(source) {
  const deps = [];
  let section = '';
  let name = null;
  let members = [];
  lines(source).forEach((text, i) => {
    const header = text.match(/^\s*\[([^\]]+)\]\s*$/);
    if (header) {
      section = header[1].trim();
      return;
    }
    if (section === 'package') {
      const n = text.match(/^\s*name\s*=\s*"([^"]+)"/);
      if (n) name = n[1];
    }
    if (/(^|\.)(dev-|build-)?dependencies$/.test(section)) {
      const m = text.match(/^\s*([A-Za-z0-9_-]+)\s*=/);
      if (m) deps.push([m[1], i + 1, false]);
    }
    if (section === 'workspace' && /^\s*members\s*=/.test(text)) members = [...text.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
  });
  return { ecosystem: 'cargo', name, deps, main: [], workspaces: members };
}

function maven(source) {
  const deps = [];
  for (const m of source.matchAll(/<dependency>[\s\S]*?<artifactId>\s*([^<\s]+)\s*<\/artifactId>/g)) {
    deps.push([m[1], lineAt(source, m.index + m[0].lastIndexOf('<artifactId>')), false]);
  }
  for (const m of source.matchAll(/<parent>[\s\S]*?<artifactId>\s*([^<\s]+)\s*<\/artifactId>/g)) {
    deps.push([m[1], lineAt(source, m.index + m[0].lastIndexOf('<artifactId>')), false]);
  }
  const name = source.replace(/<parent>[\s\S]*?<\/parent>|<dependencies>[\s\S]*?<\/dependencies>/g, '').match(/<artifactId>\s*([^<\s]+)/)?.[1] ?? null;
  const modules = [...source.matchAll(/<module>\s*([^<\s]+)\s*<\/module>/g)].map((m) => m[1]);
  return { ecosystem: 'maven', name, deps, main: [], workspaces: modules };
}

function gradle(source) {
  const deps = [];
  for (const m of source.matchAll(/["']([\w.-]+):([\w.-]+)(?::[^"']*)?["']/g)) deps.push([m[2], lineAt(source, m.index), false]);
  for (const m of source.matchAll(/id\s*\(?\s*["']org\.springframework\.boot["']/g)) deps.push(['spring-boot-starter', lineAt(source, m.index), false]);
  return { ecosystem: 'maven', name: null, deps, main: [], workspaces: [] };
}

function swiftPackage(source) {
  const deps = [];
  for (const m of source.matchAll(/\.package\s*\([^)]*url:\s*"[^"]*\/([^/"]+?)(?:\.git)?"/g)) deps.push([m[1], lineAt(source, m.index), false]);
  const name = source.match(/Package\s*\(\s*name:\s*"([^"]+)"/)?.[1] ?? null;
  return { ecosystem: 'swift', name, deps: deps.map(([d, l]) => [d.toLowerCase() === 'vapor' ? 'Vapor' : d, l, false]), main: [], workspaces: [] };
}

function keyed(ecosystem, source, pattern) {
  const deps = [];
  lines(source).forEach((text, i) => {
    const m = text.match(pattern);
    if (m) deps.push([m[1], i + 1, false]);
  });
  return { ecosystem, name: null, deps, main: [], workspaces: [] };
}

function composer(source) {
  let json;
  try {
    json = JSON.parse(source);
  } catch {
    return null;
  }
  const deps = Object.keys({ ...(json?.require ?? {}), ...(json?.['require-dev'] ?? {}) }).map((n) => [n, lineOfText(source, `"${n}"`), false]);
  return { ecosystem: 'composer', name: typeof json?.name === 'string' ? json.name : null, deps, main: [], workspaces: [] };
}

function pubspec(source) {
  const result = keyed('pub', source, /^\s{2}([a-z_][a-z0-9_]*)\s*:/);
  result.name = source.match(/^name:\s*(\S+)/m)?.[1] ?? null;
  return result;
}

function pnpmWorkspace(source) {
  const globs = [...source.matchAll(/^\s*-\s*["']?([^"'\s#]+)["']?/gm)].map((m) => m[1]);
  return { ecosystem: 'npm', name: null, deps: [], main: [], workspaces: globs, workspaceOnly: true };
}

function dockerCompose(source) {
  const deps = [];
  lines(source).forEach((text, i) => {
    const m = text.match(/^\s*image:\s*["']?([^"'\s]+)/);
    if (m) deps.push([m[1], i + 1, false]);
  });
  return { ecosystem: 'docker', name: null, deps, main: [], workspaces: [], notPackage: true };
}

// Returns the manifest facts of a file, or null when it is not one this helper reads.
export function extractManifest(relPath, source) {
  const base = path.posix.basename(relPath);
  switch (base) {
    case 'package.json': return packageJson(source);
    case 'requirements.txt': return requirements(source);
    case 'pyproject.toml': return pyproject(source);
    case 'Pipfile': return keyed('pypi', source, /^\s*([A-Za-z0-9][A-Za-z0-9._-]*)\s*=/);
    case 'setup.py': return { ecosystem: 'pypi', name: null, deps: [...source.matchAll(/["']([A-Za-z0-9][A-Za-z0-9._-]*)\s*(?:[<>=~!][^"']*)?["']/g)].filter((m) => /install_requires[\s\S]*$/.test(source.slice(0, m.index))).map((m) => [m[1], lineAt(source, m.index), false]), main: [], workspaces: [] };
    case 'manage.py': return { ecosystem: 'pypi', name: null, deps: /django/i.test(source) ? [['django', 1, false]] : [], main: [['manage.py', 1, 'Django management script']], workspaces: [], notPackage: true };
    case 'go.mod': return goMod(source);
    case 'go.work': return { ...goWork(source), workspaceOnly: true };
    case 'Cargo.toml': return cargo(source);
    case 'pom.xml': return maven(source);
    case 'build.gradle':
    case 'build.gradle.kts': return gradle(source);
    case 'Package.swift': return swiftPackage(source);
    case 'composer.json': return composer(source);
    case 'Gemfile': return keyed('gem', source, /^\s*gem\s+["']([^"']+)["']/);
    case 'pubspec.yaml': return pubspec(source);
    case 'pnpm-workspace.yaml': return pnpmWorkspace(source);
    case 'docker-compose.yml':
    case 'docker-compose.yaml':
    case 'compose.yml':
    case 'compose.yaml': return dockerCompose(source);
    case 'tsconfig.json':
    case 'jsconfig.json': return tsconfig(source);
    case 'CMakeLists.txt': return { ecosystem: 'cmake', name: source.match(/^\s*project\s*\(\s*([A-Za-z0-9_.-]+)/im)?.[1] ?? null, deps: [], main: [], workspaces: [] };
    default: return null;
  }
}

// Path aliases such as "@/*": ["./src/*"], used to resolve imports.
function tsconfig(source) {
  let json;
  try {
    json = JSON.parse(stripJsonComments(source));
  } catch {
    return null;
  }
  const options = json?.compilerOptions ?? {};
  const paths = {};
  if (options.paths && typeof options.paths === 'object') {
    for (const [alias, targets] of Object.entries(options.paths)) {
      if (Array.isArray(targets)) paths[alias] = targets.filter((t) => typeof t === 'string');
    }
  }
  return { ecosystem: 'tsconfig', name: null, deps: [], main: [], workspaces: [], notPackage: true,
    baseUrl: typeof options.baseUrl === 'string' ? options.baseUrl : null, paths };
}
