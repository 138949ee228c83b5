// Groups files into the components a developer would name (apps and packages, then the
// source folders inside them) and types each component by what its files show.
import path from 'node:path';
import { isTestPath } from './languages.js';
import { isManifest } from './manifests.js';

const posix = path.posix;
// Folders that only hold other folders of code: their children are the components.
const CONTAINERS = new Set(['src', 'lib', 'source', 'sources', 'Sources', 'pkg', 'internal', 'cmd', 'apps', 'packages',
  'services', 'modules', 'libs', 'app', 'main', 'java', 'kotlin', 'crates', 'components', 'features', 'Tests']);
const SPLIT_ABOVE_FILES = 150;

const NAME_TYPES = [
  [/^(tests?|__tests__|spec|specs|e2e|testing|integration[-_]tests?|Tests|[A-Za-z]+Tests)$/, 'test'],
  [/^(prisma|migrations?|db|database|models?|entities|entity|schemas?|repositor(y|ies)|dao|persistence|orm|sql)$/i, 'database'],
  [/^(routes?|routers?|api|apis|controllers?|handlers?|endpoints?|resources|rest|graphql|resolvers?|views)$/i, 'api'],
  [/^(components?|pages|screens|ui|frontend|web|client|public|static|styles|layouts?|hooks|widgets|templates|assets)$/i, 'frontend'],
  [/^(cmd|bin|scripts?|main)$/i, 'entry'],
  [/^(config|configs|configuration|settings|deploy|deployment|infra|infrastructure|k8s|kubernetes|helm|charts|terraform|\.github|ci|docker)$/i, 'config'],
  [/^(lib|libs|utils?|helpers?|common|shared|core|pkg|packages|sdk|types)$/i, 'library'],
  [/^(services?|domain|usecases?|workers?|jobs|tasks|server|backend)$/i, 'service'],
];
const CONFIG_LANGUAGES = new Set([undefined, 'Terraform', 'Shell']);
// Build and tool settings written as code: they configure the project rather than make it.
const CONFIG_SCRIPT = /(^|\/)([^/]+\.config\.[cm]?[jt]s|\.?eslintrc(\.[a-z]+)?|Gruntfile\.js|gulpfile\.js|conftest\.py|noxfile\.py|fabfile\.py)$/;
const isSourceFile = (rel, info) => info.analyzable && !isManifest(rel) && !CONFIG_SCRIPT.test(rel);

// Splits the files of one package into component folders.
export function componentFolders(pkgDir, relFiles) {
  const tree = new Map(); // dir -> { files: [], dirs: Set }
  const node = (dir) => {
    if (!tree.has(dir)) tree.set(dir, { files: [], dirs: new Set(), total: 0 });
    return tree.get(dir);
  };
  for (const rel of relFiles) {
    let dir = posix.dirname(rel) === '.' ? '' : posix.dirname(rel);
    node(dir).files.push(rel);
    while (dir !== pkgDir) {
      const parent = posix.dirname(dir) === '.' ? '' : posix.dirname(dir);
      node(parent).dirs.add(dir);
      dir = parent;
      if (dir.length < pkgDir.length) break;
    }
  }
  const totals = (dir) => {
    const n = tree.get(dir);
    if (!n) return 0;
    n.total = n.files.length + [...n.dirs].reduce((sum, d) => sum + totals(d), 0);
    return n.total;
  };
  totals(pkgDir);

  const folders = []; // [componentDir, files (whole subtree or direct only)]
  const collect = (dir, out) => {
    const n = tree.get(dir);
    out.push(...n.files);
    for (const d of n.dirs) collect(d, out);
    return out;
  };
  const shouldSplit = (dir) => {
    const n = tree.get(dir);
    const name = posix.basename(dir);
    if (n.dirs.size === 0) return false;
    if (CONTAINERS.has(name)) return true;
    if (n.files.length === 0 && n.dirs.size === 1) return true; // a chain such as com/example
    if (n.files.length <= 3 && n.dirs.size >= 2 && n.total > 8) return true;
    return n.total > SPLIT_ABOVE_FILES && n.dirs.size >= 2;
  };
  const split = (dir) => {
    const n = tree.get(dir);
    if (n.files.length) folders.push([dir, n.files.slice(), true]);
    for (const child of [...n.dirs].sort()) {
      if (shouldSplit(child)) split(child);
      else folders.push([child, collect(child, []), false]);
    }
  };
  if (tree.has(pkgDir)) split(pkgDir);
  return folders;
}

// Picks the component's type from its evidence, most specific first; returns
// [type, evidence list].
export function typeComponent(dir, files, infoOf, routes) {
  const name = posix.basename(dir);
  const sources = files.filter((f) => isSourceFile(f, infoOf(f)));
  const evidence = [];
  const nameType = NAME_TYPES.find(([re]) => re.test(name))?.[1];

  if (files.length && (nameType === 'test' || (sources.length && sources.every((f) => isTestPath(f))))) {
    return ['test', [{ path: (sources[0] ?? files[0]), detail: 'test files' }]];
  }
  if (routes.length) {
    const first = routes[0];
    return ['api', [{ path: first.source.path, line: first.source.line, detail: `route ${first.method} ${first.path}` }]];
  }
  const models = [];
  for (const f of files) for (const [, detail, line] of infoOf(f).facts?.models ?? []) models.push({ path: f, line, detail });
  if (models.length) return ['database', models.slice(0, 30)];
  if (nameType === 'database') {
    const sql = files.find((f) => f.endsWith('.sql') || f.endsWith('.prisma'));
    return ['database', [{ path: sql ?? files[0], detail: `${name} folder` }]];
  }
  const jsx = sources.filter((f) => infoOf(f).facts?.jsx);
  const styles = files.filter((f) => /\.(css|scss|sass|less|html?)$/.test(f));
  if (jsx.length) return ['frontend', [{ path: jsx[0], detail: 'UI components' }]];
  if (nameType === 'frontend' || (!sources.length && styles.length)) {
    return ['frontend', [{ path: styles[0] ?? files[0], detail: `${name || 'root'} folder` }]];
  }
  const swiftUi = sources.find((f) => (infoOf(f).facts?.imports ?? []).some(([spec]) => spec === 'SwiftUI' || spec === 'UIKit'));
  if (swiftUi) return ['frontend', [{ path: swiftUi, detail: 'imports a UI framework' }]];
  const entries = sources.filter((f) => infoOf(f).facts?.entry);
  if (entries.length && (nameType === 'entry' || sources.length <= 3)) {
    const [line, detail] = infoOf(entries[0]).facts.entry;
    return ['entry', [{ path: entries[0], line, detail }]];
  }
  if (!sources.length || nameType === 'config' || files.every((f) => CONFIG_LANGUAGES.has(infoOf(f).language) && !infoOf(f).analyzable)) {
    if (!sources.length || nameType === 'config') return ['config', [{ path: files[0], detail: 'configuration files' }]];
  }
  if (nameType === 'library') return ['library', [{ path: sources[0], detail: `${name} folder` }]];
  if (nameType === 'entry' && entries.length) {
    const [line, detail] = infoOf(entries[0]).facts.entry;
    return ['entry', [{ path: entries[0], line, detail }]];
  }
  evidence.push({ path: sources[0] ?? files[0], detail: 'source files' });
  return ['service', evidence];
}
