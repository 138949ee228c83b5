// Swift: types (class, struct, enum, actor, extension), protocols, functions, imports,
// Vapor routes and the program's entry.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, HTTP_METHODS } from './facts.js';

const TYPES = new Set(['class_declaration', 'protocol_declaration', 'function_declaration', 'protocol_function_declaration',
  'typealias_declaration', 'import_declaration', 'call_expression']);
const TYPE_KEYWORDS = new Set(['class', 'struct', 'enum', 'actor', 'extension']);

export function extractSwift(root, facts, relPath, budget) {
  if (/(^|\/)main\.swift$/.test(relPath)) facts.entry = [1, 'Swift main file'];
  forEachNode(root, TYPES, (node) => {
    const line = lineOf(node);
    switch (node.type) {
      case 'class_declaration': {
        const keyword = node.children.find((c) => TYPE_KEYWORDS.has(c.type))?.type ?? 'class';
        const name = node.childForFieldName('name')?.text;
        if (keyword !== 'extension') addSymbol(facts, name, keyword, line);
        const modifiers = node.namedChildren.find((c) => c.type === 'modifiers');
        if (modifiers?.namedChildren.some((m) => m.type === 'attribute' && /^@main\b/.test(m.text))) {
          facts.entry ??= [line, '@main type'];
        }
        break;
      }
      case 'protocol_declaration':
        addSymbol(facts, node.childForFieldName('name')?.text, 'protocol', line);
        break;
      case 'function_declaration':
      case 'protocol_function_declaration': {
        const inType = ['class_body', 'enum_class_body', 'protocol_body'].includes(node.parent?.type);
        addSymbol(facts, node.childForFieldName('name')?.text, inType ? 'method' : 'function', line);
        break;
      }
      case 'typealias_declaration':
        addSymbol(facts, node.childForFieldName('name')?.text, 'type', line);
        break;
      case 'import_declaration': {
        const module = node.namedChildren.find((c) => c.type === 'identifier')?.text;
        if (module) facts.imports.push([module, line]);
        break;
      }
      case 'call_expression':
        vaporRoute(node, facts);
        break;
      default:
        break;
    }
  }, { budget });
}

// app.get("users", ":id") { req in ... } and routes.post("users", use: create)
function vaporRoute(node, facts) {
  const callee = node.namedChildren[0];
  if (callee?.type !== 'navigation_expression') return;
  const verb = callee.childForFieldName('suffix')?.childForFieldName('suffix')?.text;
  if (!HTTP_METHODS.includes(verb)) return;
  const suffix = node.namedChildren.find((c) => c.type === 'call_suffix');
  if (!suffix) return;
  let handled = suffix.namedChildren.some((c) => c.type === 'lambda_literal');
  const parts = [];
  for (const arg of suffix.namedChildren.find((c) => c.type === 'value_arguments')?.namedChildren ?? []) {
    if (arg.namedChildren.some((c) => c.type === 'value_argument_label')) {
      handled ||= /^use\s*:/.test(arg.text);
      continue;
    }
    const part = stringValue(arg.childForFieldName('value'));
    if (part === null) return;
    parts.push(part);
  }
  if (handled) facts.routes.push([verb.toUpperCase(), `/${parts.join('/')}`, lineOf(node)]);
}
