// Go: declarations, imports, routes of net/http (with Go 1.22 method patterns), gorilla/mux,
// chi, gin, echo and fiber, GORM models, the main function.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, HTTP_METHODS, joinRoute } from './facts.js';

const TYPES = new Set(['package_clause', 'function_declaration', 'method_declaration', 'type_spec', 'import_spec',
  'call_expression', 'short_var_declaration']);
const VERBS = new Map([...HTTP_METHODS.map((m) => [m.toUpperCase(), m.toUpperCase()]),
  ...HTTP_METHODS.map((m) => [m[0].toUpperCase() + m.slice(1), m.toUpperCase()]),
  ['Any', 'ANY'], ['HandleFunc', null], ['Handle', null], ['Method', null], ['MethodFunc', null]]);

export function extractGo(root, facts, relPath, budget) {
  let packageName = '';
  const groups = new Map(); // v1 := r.Group("/v1")
  // The prefixes of the chi r.Route("/users", ...) calls around the node being read, outermost
  // first, each joined with those around it: kept as the calls are entered and left rather
  // than found by climbing from every route, which nesting would make quadratic.
  const routePrefixes = [];

  forEachNode(root, TYPES, (node) => {
    switch (node.type) {
      case 'package_clause':
        packageName = node.namedChildren[0]?.text ?? '';
        break;
      case 'function_declaration': {
        const name = node.childForFieldName('name')?.text;
        addSymbol(facts, name, 'function', lineOf(node));
        if (name === 'main' && packageName === 'main') facts.entry = [lineOf(node), 'Go main function'];
        break;
      }
      case 'method_declaration': {
        const receiver = receiverType(node.childForFieldName('receiver'));
        const name = node.childForFieldName('name')?.text;
        addSymbol(facts, receiver ? `${receiver}.${name}` : name, 'method', lineOf(node));
        break;
      }
      case 'type_spec': {
        const name = node.childForFieldName('name')?.text;
        const type = node.childForFieldName('type');
        const kind = type?.type === 'struct_type' ? 'struct' : type?.type === 'interface_type' ? 'interface' : 'type';
        addSymbol(facts, name, kind, lineOf(node));
        if (kind === 'struct' && /(^|\s)gorm\.Model(\s|$)/m.test(type.text)) facts.models.push([name, `GORM model ${name}`, lineOf(node)]);
        break;
      }
      case 'import_spec': {
        const spec = stringValue(node.childForFieldName('path'));
        if (spec !== null) facts.imports.push([spec, lineOf(node)]);
        break;
      }
      case 'short_var_declaration': {
        const right = node.childForFieldName('right')?.namedChildren[0];
        const left = node.childForFieldName('left')?.namedChildren[0];
        if (right?.type === 'call_expression' && left?.type === 'identifier') {
          const fn = right.childForFieldName('function');
          if (fn?.type === 'selector_expression' && fn.childForFieldName('field')?.text === 'Group') {
            const prefix = stringValue(right.childForFieldName('arguments')?.namedChildren[0]);
            const base = groups.get(fn.childForFieldName('operand')?.text) ?? '';
            if (prefix !== null) groups.set(left.text, joinRoute(base, prefix));
          }
        }
        break;
      }
      case 'call_expression': {
        const prefix = chiRoutePrefix(node);
        if (prefix) routePrefixes.push({ id: node.id, prefix: routePrefixes.length ? joinRoute(routePrefixes.at(-1).prefix, prefix) : prefix });
        route(node, facts, groups, routePrefixes.at(-1)?.prefix);
        break;
      }
      default:
        break;
    }
  }, {
    budget,
    leave: (node) => {
      if (routePrefixes.at(-1)?.id === node.id) routePrefixes.pop();
    },
  });
}

// The type a method is declared on: Server in (s *Server), (s pkg.Server) or (t *Tree[K, V]).
function receiverType(receiver) {
  let type = receiver?.namedChildren.find((c) => c.type === 'parameter_declaration')?.childForFieldName('type');
  while (type && ['pointer_type', 'parenthesized_type'].includes(type.type)) type = type.namedChildren[0];
  if (type?.type === 'generic_type') type = type.childForFieldName('type');
  if (type?.type === 'qualified_type') type = type.childForFieldName('name');
  return type?.type === 'type_identifier' ? type.text : undefined;
}

// The prefix of chi's r.Route("/users", func(r chi.Router) { ... }), or null for another call.
function chiRoutePrefix(call) {
  const fn = call.childForFieldName('function');
  if (fn?.type !== 'selector_expression' || fn.childForFieldName('field')?.text !== 'Route') return null;
  return stringValue(call.childForFieldName('arguments')?.namedChildren[0]) || null;
}

// `outerPrefix`: the joined prefixes of the chi Route calls around the call, if any.
function route(node, facts, groups, outerPrefix) {
  const fn = node.childForFieldName('function');
  if (fn?.type !== 'selector_expression') return;
  const field = fn.childForFieldName('field')?.text;
  if (!VERBS.has(field)) return;
  const args = node.childForFieldName('arguments')?.namedChildren ?? [];
  let pattern;
  let method = VERBS.get(field);
  if (field === 'Method' || field === 'MethodFunc') {
    // chi: r.Method("GET", "/users", h); a verb held in a variable serves any method.
    method = stringValue(args[0])?.toUpperCase() ?? 'ANY';
    pattern = stringValue(args[1]);
    if (args.length < 3) return;
  } else {
    pattern = stringValue(args[0]);
    if (args.length < 2) return;
  }
  if (!pattern || !method && !/^([A-Z]+\s+)?\//.test(pattern)) return;
  if (method === null) {
    // net/http since Go 1.22: "GET /users/{id}"; gorilla/mux: .Methods("GET") chained on.
    const spaced = pattern.match(/^([A-Z]+)\s+(\/.*)$/);
    if (spaced) {
      [, method, pattern] = spaced;
    } else {
      method = chainedMethods(node) ?? 'ANY';
    }
  }
  if (!pattern.startsWith('/')) return;
  let prefix = groups.get(fn.childForFieldName('operand')?.text) ?? '';
  if (outerPrefix) prefix = joinRoute(outerPrefix, prefix);
  for (const m of method.split(',')) facts.routes.push([m.trim(), prefix ? joinRoute(prefix, pattern) : pattern, lineOf(node)]);
}

function chainedMethods(call) {
  const selector = call.parent;
  if (selector?.type !== 'selector_expression' || selector.childForFieldName('field')?.text !== 'Methods') return null;
  const outer = selector.parent;
  if (outer?.type !== 'call_expression') return null;
  const methods = (outer.childForFieldName('arguments')?.namedChildren ?? []).map(stringValue).filter(Boolean);
  return methods.length ? methods.map((m) => m.toUpperCase()).join(',') : null;
}
