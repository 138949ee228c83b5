// Languages read for their declarations only (C#, Ruby, PHP, Dart): a table of node types.
import { forEachNode, lineOf } from '../treesitter.js';
import { addSymbol } from './facts.js';

const KINDS = {
  class_declaration: 'class', interface_declaration: 'interface', struct_declaration: 'struct', enum_declaration: 'enum',
  record_declaration: 'record', trait_declaration: 'trait', method_declaration: 'method', function_definition: 'function',
  class: 'class', module: 'module', method: 'method', singleton_method: 'method',
  class_definition: 'class', mixin_declaration: 'mixin', extension_declaration: 'extension', function_signature: 'function',
};
const TYPES = new Set(Object.keys(KINDS));

export function extractGeneric(root, facts, relPath, budget) {
  forEachNode(root, TYPES, (node) => {
    const nameNode = node.childForFieldName('name');
    if (!nameNode) return;
    let kind = KINDS[node.type];
    if (kind === 'function' && node.type === 'function_signature' && node.parent?.type === 'method_signature') kind = 'method';
    addSymbol(facts, nameNode.text, kind, lineOf(node));
  }, { budget });
}
