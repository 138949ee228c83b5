// Turns the per-file facts into the codebase graph: packages, components, routes, relations,
// frameworks, data stores and entry points. Everything is sorted so that one folder always
// gives one graph.
import path from 'node:path';
import { componentFolders, typeComponent } from './components.js';
import { LANGUAGES } from './languages.js';
import { Resolver, dirOf } from './resolve.js';
import { DATA_STORES, MESSAGE_BROKERS, frameworksOfPackage, packageOfImport } from './frameworks.js';

const posix = path.posix;
const MAX_SYMBOLS_PER_NODE = 2000;
const MAX_EDGE_EVIDENCE = 5;
const ROUTE_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];
const LAYER_GROUPS = { frontend: 'Frontend', api: 'API', service: 'Services', database: 'Data', entry: 'Entry points',
  library: 'Libraries', test: 'Tests', config: 'Config', external: 'External' };
// ORM and client packages whose data store is named by another dependency or a schema.
const ORM_PACKAGES = new Set(['@prisma/client', 'prisma', 'typeorm', 'sequelize', 'drizzle-orm', 'sqlalchemy', 'sqlmodel', 'gorm.io/gorm', 'diesel', 'sqlx', 'django']);
const STORE_OF_PACKAGE = { mongoose: 'MongoDB' };

export const compareStrings = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const byKeys = (...keys) => (a, b) => {
  for (const key of keys) {
    const x = a[key] ?? '';
    const y = b[key] ?? '';
    if (x !== y) return typeof x === 'number' && typeof y === 'number' ? x - y : compareStrings(String(x), String(y));
  }
  return 0;
};
const sortRefs = (refs) => refs.sort(byKeys('path', 'line', 'detail'));

function ref(pathValue, line, detail) {
  const r = { path: pathValue };
  if (Number.isInteger(line)) r.line = line;
  if (detail) r.detail = detail;
  return r;
}

// A route path as a pattern of segments, where parameters in any framework's notation
// (":id", "{id}", "[id]", "<int:id>") match any one segment.
function routePattern(routePath) {
  return routePath.split('/').filter(Boolean).map((s) => (/^(:|\{|\[|<)/.test(s) || s === '*' ? null : s));
}

function routeMatches(pattern, callPath) {
  const parts = callPath.split('/').filter(Boolean);
  if (parts.length !== pattern.length) return false;
  return pattern.every((seg, i) => seg === null || seg === parts[i]);
}

// files: Map rel -> { language, analyzable, facts, manifest, size }
export function buildGraph({ files, workspaceId, rootName, snapshot, warnings, stats, analyzedAt }) {
  const infoOf = (rel) => files.get(rel) ?? {};
  const rels = [...files.keys()].sort(compareStrings);

  // Packages: folders with a manifest that declares a package or an app. A folder with
  // several manifests (package.json beside go.mod) is one package that speaks for all.
  const packageByDir = new Map();
  for (const rel of rels) {
    const manifest = infoOf(rel).manifest;
    if (!manifest || manifest.notPackage || manifest.workspaceOnly) continue;
    const dir = dirOf(rel);
    if (!packageByDir.has(dir)) packageByDir.set(dir, { dir, name: null, manifests: [], manifestPath: rel });
    const pkg = packageByDir.get(dir);
    pkg.manifests.push(manifest);
    pkg.name ??= manifest.ecosystem === 'go' ? null : manifest.name;
  }
  if (!packageByDir.has('')) packageByDir.set('', { dir: '', name: null, manifests: [] });
  const packages = [...packageByDir.values()].sort((a, b) => b.dir.length - a.dir.length || compareStrings(a.dir, b.dir));
  // A file's package is the one of its nearest folder that has one (the root always has).
  const packageOf = (rel) => {
    for (let dir = dirOf(rel); ; dir = dirOf(dir)) {
      if (packageByDir.has(dir)) return packageByDir.get(dir);
    }
  };
  // Each package's files, in the order of `rels`: found once per file, not once per package.
  const filesOfPackage = new Map(packages.map((p) => [p, []]));
  for (const rel of rels) filesOfPackage.get(packageOf(rel)).push(rel);
  const labelOf = (pkg) => (pkg.dir === '' ? pkg.name ?? rootName : pkg.dir);

  const resolver = new Resolver(files, packages);

  // Routes, with router prefixes applied and file-based routes of Next.js added.
  const routesOf = new Map();
  const mountedUnder = new Map(); // file -> [prefix]
  for (const rel of rels) {
    for (const [prefix, spec] of infoOf(rel).facts?.mounts ?? []) {
      const target = resolver.resolve(rel, infoOf(rel).language, spec)?.file;
      if (!target) continue;
      if (!mountedUnder.has(target)) mountedUnder.set(target, []);
      mountedUnder.get(target).push([prefix, rel]);
    }
  }
  const prefixesOf = (rel, depth = 0) => {
    const mounts = mountedUnder.get(rel);
    if (!mounts || depth > 5) return [''];
    const result = [];
    for (const [prefix, parent] of mounts) for (const outer of prefixesOf(parent, depth + 1)) result.push(joinPrefix(outer, prefix));
    return result;
  };
  for (const rel of rels) {
    const info = infoOf(rel);
    const list = [];
    for (const [method, routePath, line] of info.facts?.routes ?? []) {
      for (const prefix of prefixesOf(rel)) list.push({ method, path: joinPrefix(prefix, routePath), source: ref(rel, line) });
    }
    list.push(...nextRoutes(rel, info));
    if (list.length) routesOf.set(rel, list);
  }

  // Components.
  const nodes = [];
  const componentOfFile = new Map();
  const multiPackage = [...filesOfPackage.values()].filter((own) => own.some((r) => infoOf(r).analyzable)).length > 1;
  for (const pkg of [...packages].sort((a, b) => compareStrings(a.dir, b.dir))) {
    const own = filesOfPackage.get(pkg);
    if (!own.length) continue;
    for (const [dir, compFiles, direct] of componentFolders(pkg.dir, own)) {
      compFiles.sort(compareStrings);
      const routes = compFiles.flatMap((f) => routesOf.get(f) ?? []);
      const isPackageRoot = dir === pkg.dir && direct;
      const [type, evidence] = typeComponent(dir, compFiles, infoOf, routes);
      if (isPackageRoot && pkg.manifestPath) evidence.push(ref(pkg.manifestPath, undefined, 'package manifest'));
      const id = dir === '' ? '.' : dir;
      const name = isPackageRoot ? labelOf(pkg).split('/').pop() : posix.basename(dir);
      const node = {
        id, name, type, path: id, group: multiPackage ? labelOf(pkg) : LAYER_GROUPS[type],
        files: compFiles, languages: languagesOf(compFiles, infoOf), symbols: symbolsOf(compFiles, infoOf),
        routes: routes.sort(byRoute), evidence: sortRefs(evidence), verification: 'confirmed',
      };
      nodes.push(node);
      for (const f of compFiles) componentOfFile.set(f, node);
    }
  }
  // Two folders of one name in different places are told apart by their paths.
  const nameCounts = new Map();
  for (const n of nodes) nameCounts.set(n.name, (nameCounts.get(n.name) ?? 0) + 1);
  for (const n of nodes) if (nameCounts.get(n.name) > 1 && n.path !== '.') n.name = n.path;

  // Frameworks and data stores, from manifests first, then from imports.
  const frameworkEvidence = new Map(); // name -> [rank, ref]
  const note = (name, rank, evidence) => {
    const old = frameworkEvidence.get(name);
    if (!old || rank < old[0] || (rank === old[0] && byKeys('path', 'line')(evidence, old[1]) < 0)) frameworkEvidence.set(name, [rank, evidence]);
  };
  const storeUsers = new Map(); // store -> Map(componentId -> [refs])
  const useStore = (store, rel, line, detail) => {
    const node = componentOfFile.get(rel);
    if (!node) return;
    if (!storeUsers.has(store)) storeUsers.set(store, new Map());
    const users = storeUsers.get(store);
    if (!users.has(node.id)) users.set(node.id, []);
    users.get(node.id).push(ref(rel, line, detail));
  };
  const ormUsers = []; // [rel, line, package]
  for (const rel of rels) {
    const info = infoOf(rel);
    const m = info.manifest;
    if (m?.deps) {
      for (const [dep, line] of m.deps) {
        for (const fw of frameworksOfPackage(m.ecosystem, dep)) note(fw, 0, ref(rel, line, `dependency "${dep}"`));
      }
    }
    for (const [store, line] of info.facts?.dataStores ?? []) {
      note(store, 0, ref(rel, line, 'schema data source'));
      useStore(store, rel, line, 'schema data source');
    }
    for (const [spec, line] of info.facts?.imports ?? []) {
      const pkgRef = packageOfImport(info.language, spec);
      if (!pkgRef) continue;
      const [ecosystem, name] = pkgRef;
      for (const fw of frameworksOfPackage(ecosystem, name)) {
        note(fw, 1, ref(rel, line, `import "${spec}"`));
        if (DATA_STORES.has(fw) || MESSAGE_BROKERS.has(fw)) useStore(fw, rel, line, `import "${spec}"`);
      }
      if (STORE_OF_PACKAGE[name]) useStore(STORE_OF_PACKAGE[name], rel, line, `import "${spec}"`);
      if (ORM_PACKAGES.has(name) || ORM_PACKAGES.has(spec)) ormUsers.push([rel, line, spec]);
    }
    if (info.language === 'Terraform') note('Terraform', 2, ref(rel));
    if (/(^|\/)(k8s|kubernetes|helm|charts)\//.test(rel) && /\.ya?ml$/.test(rel)) note('Kubernetes', 2, ref(rel));
    if (/(^|\/)(next\.config\.[cm]?[jt]s)$/.test(rel)) note('Next.js', 1, ref(rel, undefined, 'Next.js configuration'));
  }
  const frameworks = [...frameworkEvidence].map(([name, [, evidence]]) => ({ name, evidence }))
    .sort(byKeys('name'));

  // External nodes for data stores and message brokers; an ORM user is tied to the stores
  // the project declares.
  const stores = [...frameworkEvidence.keys()].filter((n) => DATA_STORES.has(n) || MESSAGE_BROKERS.has(n)).sort(compareStrings);
  for (const [rel, line, spec] of ormUsers) {
    for (const store of stores) if (DATA_STORES.has(store)) useStore(store, rel, line, `import "${spec}"`);
  }
  for (const store of stores) {
    const [rank, evidence] = frameworkEvidence.get(store);
    nodes.push({
      id: `data:${store}`, name: store, type: 'external', path: evidence.path, group: DATA_STORES.has(store) ? 'Data' : 'Messaging',
      files: [], languages: [], symbols: [], routes: [], evidence: [evidence], verification: rank === 0 ? 'confirmed' : 'inferred',
    });
  }

  // Relations: resolved imports (confirmed), HTTP calls to the project's own routes and use
  // of data stores (inferred).
  const edges = new Map();
  const relate = (source, target, relation, verification, evidence) => {
    if (source === target) return;
    const id = `${source}->${target}:${relation}`;
    if (!edges.has(id)) edges.set(id, { id, source, target, relation, evidence: [], verification });
    const edge = edges.get(id);
    if (verification === 'confirmed') edge.verification = 'confirmed';
    edge.evidence.push(evidence);
  };
  const routeTable = [];
  for (const node of nodes) for (const route of node.routes) routeTable.push([node.id, route, routePattern(route.path)]);
  for (const rel of rels) {
    const info = infoOf(rel);
    const from = componentOfFile.get(rel);
    if (!from || !info.facts) continue;
    for (const [spec, line, names] of info.facts.imports) {
      const resolved = resolver.resolve(rel, info.language, spec, names ?? []);
      const to = resolved && componentOfFile.get(resolved.file);
      if (to) relate(from.id, to.id, 'imports', resolved.exact ? 'confirmed' : 'inferred', ref(rel, line, `imports ${spec}`));
    }
    for (const [method, callPath, line] of info.facts.calls) {
      const hit = routeTable.find(([id, route, pattern]) => id !== from.id && routeMatches(pattern, callPath)
        && (route.method === method || ['ANY', 'ALL'].includes(route.method)));
      if (hit) relate(from.id, hit[0], 'calls', 'inferred', ref(rel, line, `${method} ${callPath}`));
    }
  }
  for (const [store, users] of storeUsers) {
    for (const [componentId, refs] of users) for (const r of refs) relate(componentId, `data:${store}`, 'uses', 'inferred', r);
  }
  const edgeList = [...edges.values()].sort(byKeys('id'));
  for (const edge of edgeList) {
    const seen = new Set();
    edge.evidence = sortRefs(edge.evidence).filter((r) => {
      const key = `${r.path}:${r.line}:${r.detail}`;
      return !seen.has(key) && seen.add(key);
    }).slice(0, MAX_EDGE_EVIDENCE);
  }

  // Entry points.
  const entryPoints = [];
  for (const rel of rels) {
    const info = infoOf(rel);
    if (info.facts?.entry) entryPoints.push(ref(rel, info.facts.entry[0], info.facts.entry[1]));
    for (const [main, line, detail] of info.manifest?.main ?? []) {
      const target = resolver.resolveJs(rel, `./${posix.normalize(main).replace(/^\.\//, '')}`)?.file
        ?? (resolver.has(posix.join(dirOf(rel), main)) ? posix.join(dirOf(rel), main) : null);
      if (target && target !== rel) entryPoints.push(ref(target, undefined, `${detail} (${rel}:${line})`));
      else if (target === rel) entryPoints.push(ref(rel, line, detail));
    }
    if (/(^|\/)(app\/layout|pages\/_app)\.[jt]sx?$/.test(rel)) entryPoints.push(ref(rel, undefined, 'Next.js application shell'));
  }
  const uniqueEntries = [];
  const entryKeys = new Set();
  for (const e of sortRefs(entryPoints)) {
    const key = `${e.path}:${e.line}`;
    if (!entryKeys.has(key)) {
      entryKeys.add(key);
      uniqueEntries.push(e);
    }
  }

  nodes.sort(byKeys('id'));
  return {
    schemaVersion: 1,
    metadata: {
      workspaceId,
      analyzedAt,
      snapshot,
      supportedLanguages: Object.entries(LANGUAGES).map(([name, l]) => ({ name, level: l.level })).sort(byKeys('name')),
      languages: languageCounts(rels, infoOf),
      frameworks,
      entryPoints: uniqueEntries,
      warnings,
      stats,
    },
    nodes,
    edges: edgeList,
  };
}

function joinPrefix(prefix, routePath) {
  if (!prefix) return routePath;
  const left = prefix.endsWith('/') ? prefix.slice(0, -1) : prefix;
  if (routePath === '/' || routePath === '') return left || '/';
  return `${left}${routePath.startsWith('/') ? '' : '/'}${routePath}`;
}

const byRoute = (a, b) => compareStrings(a.path, b.path) || compareStrings(a.method, b.method)
  || compareStrings(a.source.path, b.source.path) || (a.source.line ?? 0) - (b.source.line ?? 0);

// Next.js routes come from file names: app/**/route.ts with exported method handlers, and
// pages/api/**.
function nextRoutes(rel, info) {
  if (!['TypeScript', 'JavaScript'].includes(info.language)) return [];
  const appRoute = rel.match(/(?:^|\/)app\/((?:[^/]+\/)*)route\.[cm]?[jt]sx?$/);
  if (appRoute) {
    const segments = appRoute[1].split('/').filter((s) => s && !/^\(.*\)$/.test(s) && !s.startsWith('@'));
    const routePath = `/${segments.join('/')}`;
    const lines = new Map((info.facts?.symbols ?? []).map(([name, , line]) => [name, line]));
    return ROUTE_METHODS.filter((m) => info.facts?.exports.includes(m)).map((m) => ({ method: m, path: routePath, source: ref(rel, lines.get(m)) }));
  }
  const pagesApi = rel.match(/(?:^|\/)pages\/(api\/.*)\.[cm]?[jt]sx?$/);
  if (pagesApi) {
    const routePath = `/${pagesApi[1].replace(/(^|\/)index$/, '')}`;
    return [{ method: 'ANY', path: routePath, source: ref(rel) }];
  }
  return [];
}

function languagesOf(compFiles, infoOf) {
  return [...new Set(compFiles.map((f) => infoOf(f).language).filter(Boolean))].sort(compareStrings);
}

function symbolsOf(compFiles, infoOf) {
  const symbols = [];
  for (const f of compFiles) {
    for (const [name, kind, line] of infoOf(f).facts?.symbols ?? []) symbols.push({ name, kind, path: f, line });
  }
  symbols.sort((a, b) => compareStrings(a.path, b.path) || a.line - b.line || compareStrings(a.name, b.name));
  return symbols.slice(0, MAX_SYMBOLS_PER_NODE);
}

function languageCounts(rels, infoOf) {
  const counts = new Map();
  for (const rel of rels) {
    const language = infoOf(rel).language;
    if (!language) continue;
    if (!counts.has(language)) counts.set(language, { files: 0, analyzed: false });
    const c = counts.get(language);
    c.files += 1;
    if (infoOf(rel).facts) c.analyzed = true;
  }
  return [...counts].map(([name, c]) => ({ name, files: c.files, analyzed: c.analyzed }))
    .sort((a, b) => b.files - a.files || compareStrings(a.name, b.name));
}
