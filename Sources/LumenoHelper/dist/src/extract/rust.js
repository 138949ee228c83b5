// Rust: items, use and mod declarations, routes of axum and actix-web, the main function.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, HTTP_METHODS } from './facts.js';

const TYPES = new Set(['function_item', 'function_signature_item', 'struct_item', 'enum_item', 'union_item', 'trait_item',
  'type_item', 'mod_item', 'use_declaration', 'call_expression', 'macro_definition']);
const KINDS = { struct_item: 'struct', enum_item: 'enum', union_item: 'union', trait_item: 'trait', type_item: 'type', macro_definition: 'macro' };

export function extractRust(root, facts, relPath, budget) {
  forEachNode(root, TYPES, (node) => {
    const line = lineOf(node);
    const name = node.childForFieldName('name')?.text;
    switch (node.type) {
      case 'function_item':
      case 'function_signature_item': {
        const inImpl = node.parent?.type === 'declaration_list' && ['impl_item', 'trait_item'].includes(node.parent.parent?.type);
        addSymbol(facts, name, inImpl ? 'method' : 'function', line);
        if (name === 'main' && node.parent?.type === 'source_file' && /(^|\/)(main\.rs|bin\/[^/]+\.rs)$/.test(relPath)) {
          facts.entry ??= [line, 'Rust main function'];
        }
        actixRoute(node, facts);
        break;
      }
      case 'mod_item':
        if (node.childForFieldName('body')) addSymbol(facts, name, 'module', line);
        else facts.imports.push([`mod:${name}`, line]);
        break;
      case 'use_declaration': {
        const argument = node.childForFieldName('argument');
        if (argument) facts.imports.push([argument.text.replace(/\s+/g, ''), line]);
        break;
      }
      case 'call_expression':
        axumRoute(node, facts);
        break;
      default:
        addSymbol(facts, name, KINDS[node.type], line);
        break;
    }
  }, { budget });
}

// #[get("/users/{id}")] written just before the function.
function actixRoute(fn, facts) {
  for (let prev = fn.previousNamedSibling; prev?.type === 'attribute_item'; prev = prev.previousNamedSibling) {
    const attribute = prev.namedChildren[0];
    const verb = attribute?.namedChildren[0]?.text;
    if (!HTTP_METHODS.includes(verb)) continue;
    const path = stringValue(attribute.childForFieldName('arguments')?.namedChildren.find((c) => c.type === 'string_literal'));
    if (path?.startsWith('/')) facts.routes.push([verb.toUpperCase(), path, lineOf(fn)]);
  }
}

// Router::new().route("/users", get(list).post(create)): the methods are the calls of the
// chain in the second argument, read down the chain alone (a search of the whole argument would
// read a nested router once for every route() around it).
function axumRoute(node, facts) {
  const fn = node.childForFieldName('function');
  if (fn?.type !== 'field_expression' || fn.childForFieldName('field')?.text !== 'route') return;
  const args = node.childForFieldName('arguments')?.namedChildren ?? [];
  const path = stringValue(args[0]);
  if (!path?.startsWith('/') || !args[1]) return;
  const chain = []; // the calls' names, last call first
  for (let link = args[1]; link?.type === 'call_expression';) {
    const callee = link.childForFieldName('function');
    let name;
    if (callee?.type === 'identifier') name = callee.text;
    else if (callee?.type === 'scoped_identifier') name = callee.childForFieldName('name')?.text;
    else if (callee?.type === 'field_expression') name = callee.childForFieldName('field')?.text;
    chain.push(name);
    link = callee?.type === 'field_expression' ? callee.childForFieldName('value') : null;
  }
  const methods = new Set(chain.reverse().filter((name) => HTTP_METHODS.includes(name)).map((name) => name.toUpperCase()));
  for (const method of methods) facts.routes.push([method, path, lineOf(node)]);
}
