import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { FIXTURES, analyzeOnce, checkGraph, tempDir } from './support.js';
import { analyzeWorkspace, DEFAULT_LIMITS } from '../dist/src/analyze.js';

// For each fixture: the components (id -> [type, group]), routes (component id -> list),
// confirmed import edges, some inferred edges, frameworks and symbols that must be found.
const CASES = [
  {
    fixture: 'express-prisma',
    nodes: { '.': ['config', 'Config'], src: ['entry', 'Entry points'], 'src/routes': ['api', 'API'], 'src/services': ['service', 'Services'],
      prisma: ['database', 'Data'], tests: ['test', 'Tests'], 'data:PostgreSQL': ['external', 'Data'] },
    routes: { 'src/routes': ['GET /users', 'POST /users', 'GET /users/:id'] },
    confirmed: ['src->src/routes:imports', 'src/routes->src/services:imports', 'src/services->src:imports', 'tests->src/services:imports'],
    inferred: ['prisma->data:PostgreSQL:uses', 'src->data:PostgreSQL:uses'],
    frameworks: ['Express', 'PostgreSQL', 'Prisma'],
    symbols: { 'src/services': ['interface NewUser', 'function listUsers', 'function createUser'], prisma: ['model User', 'model Post'] },
    modelEvidence: { prisma: 'Prisma model User' },
  },
  {
    fixture: 'nextjs-app',
    nodes: { '.': ['config', 'Config'], app: ['frontend', 'Frontend'], 'app/api/users': ['api', 'API'], 'app/dashboard': ['frontend', 'Frontend'],
      components: ['frontend', 'Frontend'], lib: ['library', 'Libraries'] },
    routes: { 'app/api/users': ['GET /api/users', 'POST /api/users'] },
    confirmed: ['app/api/users->lib:imports', 'app/dashboard->components:imports'],
    inferred: ['app/dashboard->app/api/users:calls'],
    frameworks: ['Next.js', 'React'],
    symbols: { components: ['function UserCard', 'type Props'] },
  },
  {
    fixture: 'fastapi-service',
    nodes: { app: ['api', 'API'], 'app/routers': ['api', 'API'], 'app/models': ['database', 'Data'], tests: ['test', 'Tests'], 'data:PostgreSQL': ['external', 'Data'] },
    routes: { app: ['GET /health'], 'app/routers': ['GET /users', 'POST /users', 'GET /users/{user_id}'] },
    confirmed: ['app->app/routers:imports', 'app/routers->app/models:imports', 'app/models->app:imports', 'tests->app/routers:imports'],
    inferred: ['app/models->data:PostgreSQL:uses'],
    frameworks: ['FastAPI', 'PostgreSQL', 'SQLAlchemy'],
    symbols: { 'app/routers': ['function list_users', 'function get_user'], 'app/models': ['class User'] },
    modelEvidence: { 'app/models': 'SQLAlchemy model User' },
  },
  {
    fixture: 'go-service',
    nodes: { 'cmd/server': ['entry', 'Entry points'], 'internal/handlers': ['api', 'API'], 'internal/store': ['service', 'Services'], 'data:PostgreSQL': ['external', 'Data'] },
    routes: { 'internal/handlers': ['GET /orders/{id}', 'GET /users', 'POST /users'] },
    confirmed: ['cmd/server->internal/handlers:imports', 'internal/handlers->internal/store:imports'],
    inferred: ['internal/store->data:PostgreSQL:uses'],
    frameworks: ['PostgreSQL', 'chi'],
    symbols: { 'internal/store': ['struct Store', 'method Store.Users', 'function New'] },
  },
  {
    fixture: 'monorepo',
    nodes: { 'apps/web/src': ['frontend', 'apps/web'], 'apps/api/src': ['api', 'apps/api'], 'packages/ui/src': ['frontend', 'packages/ui'],
      'packages/shared/src': ['service', 'packages/shared'], 'crates/ledger/src': ['api', 'crates/ledger'],
      'ios/Sources/AcmeApp': ['frontend', 'ios'], 'native/engine/src': ['service', 'native/engine'], 'data:Redis': ['external', 'Data'],
      'services/billing/src/main/java/com/acme/billing': ['api', 'services/billing'] },
    routes: { 'apps/api/src': ['GET /health', 'POST /orders'], 'crates/ledger/src': ['GET /entries', 'POST /entries'],
      'services/billing/src/main/java/com/acme/billing': ['POST /invoices', 'GET /invoices/{id}'] },
    confirmed: ['apps/web/src->packages/ui/src:imports', 'apps/api/src->packages/shared/src:imports', 'native/engine/src->native/engine/include/engine:imports'],
    inferred: [],
    frameworks: ['Axum', 'Fastify', 'React', 'Redis', 'Spring Boot', 'SwiftUI'],
    symbols: { 'native/engine/include/engine': ['class Engine', 'method start'], 'crates/ledger/src': ['struct Entry', 'method total'],
      'ios/Sources/AcmeApp': ['struct AcmeApp', 'protocol Store'],
      'services/billing/src/main/java/com/acme/billing': ['class InvoiceController', 'record Invoice', 'method get'] },
  },
];

for (const c of CASES) {
  test(`analyze ${c.fixture}: components, routes, relations and frameworks`, async () => {
    const reply = await analyzeOnce(path.join(FIXTURES, c.fixture));
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    const graph = checkGraph(reply.result.graph);
    assert.equal(graph.metadata.workspaceId, 'WORKSPACE');
    const byId = new Map(graph.nodes.map((n) => [n.id, n]));
    for (const [id, [type, group]] of Object.entries(c.nodes)) {
      assert.ok(byId.has(id), `component ${id} in ${[...byId.keys()]}`);
      assert.deepEqual([byId.get(id).type, byId.get(id).group], [type, group], id);
    }
    for (const [id, routes] of Object.entries(c.routes)) {
      assert.deepEqual(byId.get(id).routes.map((r) => `${r.method} ${r.path}`), routes, id);
      for (const r of byId.get(id).routes) assert.ok(byId.get(id).files.includes(r.source.path));
    }
    const edges = new Map(graph.edges.map((e) => [e.id, e]));
    for (const id of c.confirmed) {
      assert.equal(edges.get(id)?.verification, 'confirmed', id);
      assert.equal(edges.get(id).relation, 'imports');
      assert.ok(edges.get(id).evidence.length > 0);
    }
    for (const id of c.inferred) assert.equal(edges.get(id)?.verification, 'inferred', id);
    assert.deepEqual(graph.metadata.frameworks.map((f) => f.name), c.frameworks);
    for (const [id, symbols] of Object.entries(c.symbols)) {
      const found = byId.get(id).symbols.map((s) => `${s.kind} ${s.name}`);
      for (const s of symbols) assert.ok(found.includes(s), `${id} has ${s} in ${found}`);
      for (const s of byId.get(id).symbols) assert.ok(s.line >= 1 && byId.get(id).files.includes(s.path));
    }
    for (const [id, detail] of Object.entries(c.modelEvidence ?? {})) {
      assert.ok(byId.get(id).evidence.some((e) => e.detail === detail), `${id} evidence ${detail}`);
    }
    // Every file is in exactly one component.
    const owned = graph.nodes.flatMap((n) => n.files);
    assert.equal(new Set(owned).size, owned.length);
    assert.equal(owned.length, graph.metadata.stats.files);
  });
}

test('the same folder gives the same graph, apart from the time of the run and the index counts', async () => {
  const root = path.join(FIXTURES, 'monorepo');
  const run = async () => {
    const graph = await analyzeWorkspace({ root, workspaceId: 'W', indexPath: path.join(tempDir(), 'file-index.json') }, DEFAULT_LIMITS);
    delete graph.metadata.analyzedAt;
    return graph;
  };
  assert.deepEqual(await run(), await run());
});

test('every framework is spelled as the list of known libraries spells it', async () => {
  const graph = await analyzeWorkspace({ root: path.join(FIXTURES, 'nextjs-app'), workspaceId: 'W', indexPath: path.join(tempDir(), 'i.json') }, DEFAULT_LIMITS);
  const next = graph.metadata.frameworks.find((f) => f.name === 'Next.js');
  assert.deepEqual(next.evidence, { path: 'package.json', line: 6, detail: 'dependency "next"' });
});
