// Python: declarations, imports (relative ones kept with their dots), routes of Flask,
// FastAPI and Django, ORM models of SQLAlchemy, SQLModel and Django.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, HTTP_METHODS, joinRoute } from './facts.js';

const TYPES = new Set(['function_definition', 'class_definition', 'import_statement', 'import_from_statement',
  'assignment', 'decorated_definition', 'call', 'if_statement']);
const ROUTE_DECORATORS = new Set([...HTTP_METHODS, 'route', 'api_route', 'websocket']);

const keywordArgument = (args, name) => args?.namedChildren.find((a) => a.type === 'keyword_argument'
  && a.childForFieldName('name')?.text === name)?.childForFieldName('value');

function enclosingClass(node) {
  for (let p = node.parent; p; p = p.parent) {
    if (p.type === 'class_definition') return p;
    if (p.type === 'function_definition') return null;
  }
  return null;
}

export function extractPython(root, facts, relPath, budget) {
  const prefixes = new Map(); // router or blueprint variable -> its URL prefix
  const isUrlConf = /(^|\/)urls\.py$/.test(relPath);

  forEachNode(root, TYPES, (node) => {
    switch (node.type) {
      case 'function_definition': {
        const owner = enclosingClass(node);
        const nested = !owner && node.parent?.type === 'block';
        if (!nested) addSymbol(facts, node.childForFieldName('name')?.text, owner ? 'method' : 'function', lineOf(node));
        break;
      }
      case 'class_definition':
        classDefinition(node, facts);
        break;
      case 'import_statement':
        for (const name of node.namedChildren) {
          const dotted = name.type === 'aliased_import' ? name.childForFieldName('name') : name;
          if (dotted?.type === 'dotted_name') facts.imports.push([dotted.text, lineOf(node)]);
        }
        break;
      case 'import_from_statement': {
        const moduleNode = node.childForFieldName('module_name');
        const module = moduleNode?.text;
        if (!module) break;
        const names = node.namedChildren.filter((c) => c.startIndex !== moduleNode.startIndex)
          .map((c) => (c.type === 'aliased_import' ? c.childForFieldName('name') : c))
          .filter((c) => c?.type === 'dotted_name').map((c) => c.text);
        facts.imports.push([module, lineOf(node), names]);
        break;
      }
      case 'assignment':
        assignment(node, facts, prefixes);
        break;
      case 'decorated_definition':
        decoratedDefinition(node, facts, prefixes);
        break;
      case 'call':
        if (isUrlConf) djangoPath(node, facts);
        break;
      case 'if_statement':
        if (node.parent?.type === 'module' && /^__name__\s*==\s*["']__main__["']$/.test(node.childForFieldName('condition')?.text ?? '')) {
          facts.entry ??= [lineOf(node), 'runs as a script'];
        }
        break;
      default:
        break;
    }
  }, { budget });
}

function classDefinition(node, facts) {
  const name = node.childForFieldName('name')?.text;
  addSymbol(facts, name, 'class', lineOf(node));
  const bases = node.childForFieldName('superclasses');
  if (!bases || !name) return;
  const baseTexts = bases.namedChildren.map((b) => b.text);
  let orm = null;
  if (baseTexts.some((b) => b === 'models.Model' || b.endsWith('.models.Model'))) orm = 'Django';
  else if (baseTexts.some((b) => b === 'SQLModel') && baseTexts.some((b) => /^table\s*=\s*True$/.test(b))) orm = 'SQLModel';
  else if (baseTexts.some((b) => ['Base', 'db.Model', 'DeclarativeBase', 'Model'].includes(b))) orm = 'SQLAlchemy';
  if (orm) facts.models.push([name, `${orm} model ${name}`, lineOf(node)]);
}

function assignment(node, facts, prefixes) {
  const left = node.childForFieldName('left');
  const right = node.childForFieldName('right');
  if (left?.type !== 'identifier' || right?.type !== 'call') return;
  const callee = right.childForFieldName('function')?.text ?? '';
  const args = right.childForFieldName('arguments');
  if (/(^|\.)APIRouter$/.test(callee)) {
    prefixes.set(left.text, stringValue(keywordArgument(args, 'prefix')) ?? '');
  } else if (/(^|\.)Blueprint$/.test(callee)) {
    prefixes.set(left.text, stringValue(keywordArgument(args, 'url_prefix')) ?? '');
  } else if (node.parent?.parent?.type === 'module' && /(^|\.)(FastAPI|Flask)$/.test(callee)) {
    prefixes.set(left.text, '');
    facts.entry ??= [lineOf(node), `creates the ${callee.split('.').pop()} application`];
  }
}

function decoratedDefinition(node, facts, prefixes) {
  for (const decorator of node.namedChildren.filter((c) => c.type === 'decorator')) {
    const call = decorator.namedChildren[0];
    if (call?.type !== 'call') continue;
    const fn = call.childForFieldName('function');
    if (fn?.type !== 'attribute') continue;
    const verb = fn.childForFieldName('attribute')?.text;
    const owner = fn.childForFieldName('object')?.text;
    if (!ROUTE_DECORATORS.has(verb)) continue;
    const args = call.childForFieldName('arguments');
    const first = args?.namedChildren[0];
    const route = first?.type === 'keyword_argument' ? stringValue(keywordArgument(args, 'path')) : stringValue(first);
    if (route === null || !(route.startsWith('/') || route === '')) continue;
    const path = joinRoute(prefixes.get(owner) ?? '', route);
    let methods;
    if (verb === 'route' || verb === 'api_route') {
      const list = keywordArgument(args, 'methods');
      methods = list ? list.namedChildren.map(stringValue).filter(Boolean).map((m) => m.toUpperCase()) : ['GET'];
    } else {
      methods = [verb === 'websocket' ? 'WEBSOCKET' : verb.toUpperCase()];
    }
    for (const method of methods) facts.routes.push([method, path, lineOf(node)]);
  }
}

// Django: path('users/<int:id>/', view) and re_path(r'^users/$', view) in a urls.py.
function djangoPath(node, facts) {
  const callee = node.childForFieldName('function')?.text;
  if (callee !== 'path' && callee !== 're_path') return;
  const args = node.childForFieldName('arguments')?.namedChildren ?? [];
  if (args.length < 2) return;
  if (args[1].type === 'call' && args[1].childForFieldName('function')?.text === 'include') return;
  let route = stringValue(args[0]);
  if (route === null) return;
  if (callee === 're_path') route = route.replace(/^\^/, '').replace(/\$$/, '');
  facts.routes.push(['ANY', `/${route}`, lineOf(node)]);
}
