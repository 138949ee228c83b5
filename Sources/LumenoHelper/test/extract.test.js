import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extractFile } from '../dist/src/extract/index.js';

// One snippet per framework or language feature that the fixtures do not already cover.
const CASES = [
  ['Flask blueprint with a prefix', 'Python', 'web/views.py',
    'from flask import Blueprint\nbp = Blueprint("users", __name__, url_prefix="/api")\n@bp.route("/users", methods=["GET", "POST"])\ndef users():\n    pass\n',
    { routes: [['GET', '/api/users', 3], ['POST', '/api/users', 3]], symbols: [['users', 'function', 4]] }],
  ['Django URL patterns', 'Python', 'shop/urls.py',
    'from django.urls import path, re_path, include\nurlpatterns = [\n    path("orders/<int:pk>/", views.order),\n    re_path(r"^legacy/$", views.legacy),\n    path("api/", include("api.urls")),\n]\n',
    { routes: [['ANY', '/orders/<int:pk>/', 3], ['ANY', '/legacy/', 4]] }],
  ['Django model', 'Python', 'shop/models.py', 'from django.db import models\nclass Order(models.Model):\n    pass\n',
    { models: [['Order', 'Django model Order', 2]] }],
  ['NestJS controller', 'TypeScript', 'src/users.controller.ts',
    "@Controller('users')\nexport class UsersController {\n  @Get(':id')\n  find() {}\n  @Post()\n  create() {}\n}\n",
    { routes: [['GET', '/users/:id', 4], ['POST', '/users', 6]], symbols: [['UsersController', 'class', 2], ['find', 'method', 4], ['create', 'method', 6]] }],
  ['Express route chain and CommonJS', 'JavaScript', 'routes.js',
    "const express = require('express');\nconst { helper } = require('./helper');\nrouter.route('/books').get(list).post(add);\nmodule.exports = router;\n",
    { routes: [['POST', '/books', 3], ['GET', '/books', 3]], imports: [['express', 1], ['./helper', 2]] }],
  ['HTTP client calls are not routes', 'TypeScript', 'src/api.ts',
    "export const load = () => axios.get('/api/items');\nexport async function save() { await fetch('/api/items', { method: 'POST' }); }\n",
    { routes: [], calls: [['GET', '/api/items', 1], ['POST', '/api/items', 2]] }],
  ['gorilla/mux with methods, gin group', 'Go', 'server.go',
    'package server\nfunc routes() {\n\tr.HandleFunc("/items", h).Methods("GET", "PUT")\n\tv1 := g.Group("/v1")\n\tv1.POST("/ping", p)\n}\n',
    { routes: [['GET', '/items', 3], ['PUT', '/items', 3], ['POST', '/v1/ping', 5]] }],
  ['chi Method with a verb held in a variable', 'Go', 'server.go',
    'package server\nfunc routes(m string) {\n\tr.Method(m, "/hooks", h)\n\tr.Method("delete", "/hooks/{id}", d)\n}\n',
    { routes: [['ANY', '/hooks', 3], ['DELETE', '/hooks/{id}', 4]] }],
  ['actix attribute route', 'Rust', 'src/api.rs', '#[post("/orders")]\nasync fn create() -> impl Responder { HttpResponse::Ok() }\n',
    { routes: [['POST', '/orders', 2]], symbols: [['create', 'function', 2]] }],
  ['JAX-RS resource', 'Java', 'src/Orders.java', '@Path("/orders")\npublic class Orders {\n  @GET\n  @Path("/{id}")\n  public String one() { return ""; }\n}\n',
    { routes: [['GET', '/orders/{id}', 3]] }],
  ['C declarations', 'C', 'src/list.c', '#include "list.h"\n#include <stdio.h>\ntypedef struct node { int v; } node_t;\nstatic int count(const node_t *n) { return 0; }\nint main(void) { return count(0); }\n',
    { symbols: [['node_t', 'type', 3], ['node', 'struct', 3], ['count', 'function', 4], ['main', 'function', 5]], imports: [['list.h', 1]], entry: [5, 'main function'] }],
  ['Vue single-file component', 'Vue', 'src/App.vue', '<template>\n  <div/>\n</template>\n<script setup lang="ts">\nimport Card from "./Card.vue";\nfunction open() {}\n</script>\n',
    { symbols: [['open', 'function', 6]], imports: [['./Card.vue', 5]] }],
  ['an interpolated path is not a route', 'TypeScript', 'src/x.ts', 'app.get(`/users/${id}`, handler);\n', { routes: [] }],
  ['Express chain of three verbs', 'JavaScript', 'routes.js', "router.route('/books').get(list).post(add).put(edit);\napi.get(x).get(y);\n",
    { routes: [['PUT', '/books', 1], ['POST', '/books', 1], ['GET', '/books', 1]] }],
  ['chi routes nested in routes, methods on generic and qualified types', 'Go', 'server.go',
    'package server\nfunc (t *Tree[K, V]) Walk() {}\nfunc (s pkg.Server) Run() {}\nfunc routes() {\n\tr.Route("/api", func(r chi.Router) {\n\t\tr.Route("/users", func(r chi.Router) {\n\t\t\tr.Get("/{id}", one)\n\t\t})\n\t\tr.Post("/login", login)\n\t})\n\tr.Get("/health", health)\n}\n',
    { routes: [['GET', '/api/users/{id}', 7], ['POST', '/api/login', 9], ['GET', '/health', 11]],
      symbols: [['Tree.Walk', 'method', 2], ['Server.Run', 'method', 3], ['routes', 'function', 4]] }],
  ['axum method chains', 'Rust', 'src/main.rs',
    'fn app() -> Router {\n    Router::new()\n        .route("/users", get(list).post(create))\n        .route("/health", routing::get(health).layer(trace))\n}\n',
    { routes: [['GET', '/health', 2], ['GET', '/users', 2], ['POST', '/users', 2]] }],
];

test('facts read from each language and framework', async () => {
  for (const [name, language, rel, source, expected] of CASES) {
    const facts = await extractFile(language, rel, source);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(facts[key], value, `${name}: ${key}`);
  }
});
