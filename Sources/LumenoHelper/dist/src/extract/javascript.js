// JavaScript and TypeScript (JSX and TSX included): declarations, imports, HTTP routes of
// Express, Fastify, Koa, Hono and NestJS, requests to the project's own API, ORM models.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, HTTP_METHODS, joinRoute } from './facts.js';

const TYPES = new Set([
  'function_declaration', 'generator_function_declaration', 'class_declaration', 'abstract_class_declaration',
  'interface_declaration', 'type_alias_declaration', 'enum_declaration', 'method_definition',
  'variable_declarator', 'import_statement', 'export_statement', 'call_expression',
  'jsx_element', 'jsx_self_closing_element', 'decorator',
]);
const ROUTE_VERBS = new Set([...HTTP_METHODS, 'all']);
// Objects whose .get() and friends send requests rather than declare routes.
const CLIENTS = /^(axios|ky|got|superagent|request|http|https|api|apiClient|client|httpClient|\$http|fetcher|this\.http|this\.httpClient)$/;
const NEST_VERBS = { Get: 'GET', Post: 'POST', Put: 'PUT', Patch: 'PATCH', Delete: 'DELETE', Head: 'HEAD', Options: 'OPTIONS', All: 'ALL' };

const isTopLevel = (node) => {
  const parent = node.parent;
  return parent && (parent.type === 'program' || (parent.type === 'export_statement' && parent.parent?.type === 'program'));
};

function decoratorCall(decorator) {
  const call = decorator.namedChildren[0];
  if (!call) return null;
  if (call.type === 'identifier') return { name: call.text, args: [] };
  if (call.type !== 'call_expression') return null;
  const fn = call.childForFieldName('function');
  const name = fn?.type === 'member_expression' ? fn.childForFieldName('property')?.text : fn?.text;
  return { name, args: call.childForFieldName('arguments')?.namedChildren ?? [] };
}

// Decorators that apply to a class: on the class itself or on the export around it.
function classDecorators(classNode) {
  const found = classNode.namedChildren.filter((c) => c.type === 'decorator');
  if (classNode.parent?.type === 'export_statement') {
    found.push(...classNode.parent.namedChildren.filter((c) => c.type === 'decorator'));
  }
  return found.map(decoratorCall).filter(Boolean);
}

// Decorators written in the class body just before a method.
function methodDecorators(method) {
  const found = method.namedChildren.filter((c) => c.type === 'decorator');
  for (let prev = method.previousNamedSibling; prev?.type === 'decorator'; prev = prev.previousNamedSibling) found.push(prev);
  return found.map(decoratorCall).filter(Boolean);
}

function calleeText(fn) {
  if (!fn) return '';
  if (fn.type === 'identifier' || fn.type === 'import') return fn.text;
  if (fn.type === 'member_expression') return fn.text;
  return '';
}

export function extractJavaScript(root, facts, relPath, budget) {
  const bindings = new Map(); // local name -> import specifier
  // Read once per class and once per call chain: every method of a class, and every call of a
  // chain such as a.get().get().get(), would otherwise read them again.
  const seen = { controllers: new Map(), chainPaths: new Map() };

  forEachNode(root, TYPES, (node) => {
    switch (node.type) {
      case 'function_declaration':
      case 'generator_function_declaration':
        if (isTopLevel(node)) addSymbol(facts, node.childForFieldName('name')?.text, 'function', lineOf(node));
        break;
      case 'class_declaration':
      case 'abstract_class_declaration': {
        const name = node.childForFieldName('name')?.text;
        addSymbol(facts, name, 'class', lineOf(node));
        for (const decorator of classDecorators(node)) {
          if (decorator.name === 'Entity') facts.models.push([name, `TypeORM model ${name}`, lineOf(node)]);
        }
        break;
      }
      case 'interface_declaration':
        addSymbol(facts, node.childForFieldName('name')?.text, 'interface', lineOf(node));
        break;
      case 'type_alias_declaration':
        if (isTopLevel(node)) addSymbol(facts, node.childForFieldName('name')?.text, 'type', lineOf(node));
        break;
      case 'enum_declaration':
        addSymbol(facts, node.childForFieldName('name')?.text, 'enum', lineOf(node));
        break;
      case 'method_definition':
        methodDefinition(node, facts, seen.controllers);
        break;
      case 'variable_declarator':
        variableDeclarator(node, facts, bindings);
        break;
      case 'import_statement': {
        const spec = stringValue(node.childForFieldName('source'));
        if (spec === null) break;
        facts.imports.push([spec, lineOf(node)]);
        const clause = node.namedChildren.find((c) => c.type === 'import_clause');
        if (clause) {
          forEachNode(clause, new Set(['identifier']), (id) => bindings.set(id.text, spec));
        }
        break;
      }
      case 'export_statement': {
        const spec = stringValue(node.childForFieldName('source'));
        if (spec !== null) facts.imports.push([spec, lineOf(node)]);
        exportedNames(node, facts);
        break;
      }
      case 'call_expression':
        callExpression(node, facts, bindings, seen.chainPaths);
        break;
      case 'jsx_element':
      case 'jsx_self_closing_element':
        facts.jsx = true;
        break;
      default:
        break;
    }
  }, { budget });
}

function methodDefinition(node, facts, controllers) {
  const name = node.childForFieldName('name')?.text;
  if (name && name !== 'constructor') addSymbol(facts, name, 'method', lineOf(node));
  const classNode = node.parent?.parent;
  if (!classNode || !/class_declaration|^class$/.test(classNode.type)) return;
  if (!controllers.has(classNode.id)) controllers.set(classNode.id, classDecorators(classNode).find((d) => d.name === 'Controller'));
  const controller = controllers.get(classNode.id);
  if (!controller) return;
  const prefixArg = controller.args[0];
  const prefix = prefixArg ? stringValue(prefixArg) ?? stringValue(pathProperty(prefixArg)) : '';
  if (prefix === null) return;
  for (const decorator of methodDecorators(node)) {
    const verb = NEST_VERBS[decorator.name];
    if (!verb) continue;
    const route = decorator.args[0] ? stringValue(decorator.args[0]) : '';
    if (route === null) continue;
    facts.routes.push([verb, joinRoute(prefix, route), lineOf(node)]);
  }
}

// The `path` of an options object such as @Controller({ path: 'users' }).
function pathProperty(objectNode) {
  if (objectNode?.type !== 'object') return null;
  for (const pair of objectNode.namedChildren) {
    if (pair.type === 'pair' && ['path', 'url'].includes(pair.childForFieldName('key')?.text)) return pair.childForFieldName('value');
  }
  return null;
}

function variableDeclarator(node, facts, bindings) {
  const nameNode = node.childForFieldName('name');
  const value = node.childForFieldName('value');
  if (!value) return;
  // const x = require('y') binds x (or each destructured name) to y.
  if (value.type === 'call_expression' && value.childForFieldName('function')?.text === 'require') {
    const spec = stringValue(value.childForFieldName('arguments')?.namedChildren[0]);
    if (spec !== null && nameNode) forEachNode(nameNode, new Set(['identifier', 'shorthand_property_identifier_pattern']), (id) => bindings.set(id.text, spec));
  }
  const declaration = node.parent;
  if (nameNode?.type === 'identifier' && declaration && isTopLevel(declaration)
    && ['arrow_function', 'function_expression', 'function'].includes(value.type)) {
    addSymbol(facts, nameNode.text, 'function', lineOf(node));
  }
}

function exportedNames(node, facts) {
  const declaration = node.childForFieldName('declaration');
  if (declaration) {
    const name = declaration.childForFieldName('name')?.text;
    if (name) facts.exports.push(name);
    if (declaration.type === 'lexical_declaration' || declaration.type === 'variable_declaration') {
      for (const declarator of declaration.namedChildren) {
        if (declarator.type === 'variable_declarator' && declarator.childForFieldName('name')?.type === 'identifier') {
          facts.exports.push(declarator.childForFieldName('name').text);
        }
      }
    }
  }
  if (node.children.some((c) => c.type === 'default')) facts.exports.push('default');
  const clause = node.namedChildren.find((c) => c.type === 'export_clause');
  if (clause) {
    for (const spec of clause.namedChildren) {
      const alias = spec.childForFieldName('alias') ?? spec.childForFieldName('name');
      if (alias) facts.exports.push(alias.text);
    }
  }
}

function callExpression(node, facts, bindings, chainPaths) {
  const fn = node.childForFieldName('function');
  const args = node.childForFieldName('arguments')?.namedChildren ?? [];
  const callee = calleeText(fn);
  if (callee === 'require' || fn?.type === 'import') {
    const spec = stringValue(args[0]);
    if (spec !== null) facts.imports.push([spec, lineOf(node)]);
    return;
  }
  if (callee === 'fetch' || callee === 'axios' || callee === '$fetch' || callee === 'useFetch' || callee === 'useSWR') {
    const target = stringValue(args[0]);
    if (target?.startsWith('/')) facts.calls.push([fetchMethod(args[1]), target.split('?')[0], lineOf(node)]);
    return;
  }
  if (/^(mongoose\.)?model$/.test(callee)) {
    const name = stringValue(args[0]);
    if (name && args.length >= 2) facts.models.push([name, `Mongoose model ${name}`, lineOf(node)]);
    return;
  }
  if (fn?.type !== 'member_expression') return;
  const property = fn.childForFieldName('property')?.text;
  const object = fn.childForFieldName('object');
  const objectText = object?.text ?? '';
  if (property === 'listen' && object && ['identifier', 'member_expression'].includes(object.type) && /app|server|fastify|http/i.test(objectText)) {
    facts.entry ??= [lineOf(node), 'starts an HTTP server'];
    return;
  }
  if (CLIENTS.test(objectText)) {
    if (HTTP_METHODS.includes(property)) {
      const target = stringValue(args[0]);
      if (target?.startsWith('/')) facts.calls.push([property.toUpperCase(), target.split('?')[0], lineOf(node)]);
    }
    return;
  }
  if (property === 'use' && args.length >= 2) {
    // app.use('/users', usersRouter): routes of the router's file are served under /users.
    const prefix = stringValue(args[0]);
    const router = args[args.length - 1];
    if (prefix?.startsWith('/') && router.type === 'identifier' && bindings.has(router.text)) {
      facts.mounts.push([prefix, bindings.get(router.text), lineOf(node)]);
    }
    return;
  }
  if (property === 'route' && args[0]?.type === 'object') {
    // fastify.route({ method: 'GET', url: '/users' })
    let methods = [];
    let url = null;
    for (const pair of args[0].namedChildren) {
      if (pair.type !== 'pair') continue;
      const key = pair.childForFieldName('key')?.text;
      const value = pair.childForFieldName('value');
      if (key === 'url' || key === 'path') url = stringValue(value);
      if (key === 'method') {
        methods = value.type === 'array' ? value.namedChildren.map(stringValue).filter(Boolean) : [stringValue(value)].filter(Boolean);
      }
    }
    if (url?.startsWith('/')) for (const m of methods) facts.routes.push([m.toUpperCase(), url, lineOf(node)]);
    return;
  }
  if (!ROUTE_VERBS.has(property)) return;
  let path = null;
  if (object?.type === 'call_expression') {
    // router.route('/users').get(list).post(create): walk down the chain to .route(). Every
    // call passed on the way shares the answer, so a long chain is walked once.
    if (chainPaths.has(object.id)) {
      path = chainPaths.get(object.id);
    } else {
      const passed = [];
      for (let link = object; link?.type === 'call_expression';) {
        passed.push(link.id);
        const f = link.childForFieldName('function');
        if (f?.type !== 'member_expression') break;
        const name = f.childForFieldName('property')?.text;
        if (name === 'route') {
          path = stringValue(link.childForFieldName('arguments')?.namedChildren[0]);
          break;
        }
        if (!ROUTE_VERBS.has(name)) break;
        link = f.childForFieldName('object');
        if (link && chainPaths.has(link.id)) {
          path = chainPaths.get(link.id);
          break;
        }
      }
      for (const id of passed) chainPaths.set(id, path);
    }
  } else if (object && ['identifier', 'member_expression', 'this'].includes(object.type) && args.length >= 2) {
    path = stringValue(args[0]);
  }
  if (!path || !(path.startsWith('/') || path === '*')) return;
  facts.routes.push([property === 'all' ? 'ALL' : property.toUpperCase(), path, lineOf(node)]);
}

function fetchMethod(options) {
  if (options?.type !== 'object') return 'GET';
  for (const pair of options.namedChildren) {
    if (pair.type === 'pair' && pair.childForFieldName('key')?.text === 'method') {
      return (stringValue(pair.childForFieldName('value')) ?? 'GET').toUpperCase();
    }
  }
  return 'GET';
}

