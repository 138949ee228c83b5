// C and C++: functions, classes, structs, enums, typedefs, method declarations in class
// bodies, #include directives, the main function.
import { forEachNode, lineOf } from '../treesitter.js';
import { addSymbol } from './facts.js';

const TYPES = new Set(['function_definition', 'declaration', 'field_declaration', 'class_specifier', 'struct_specifier',
  'union_specifier', 'enum_specifier', 'type_definition', 'preproc_include', 'alias_declaration']);

// The name inside a declarator chain: int *(*f)(void) or void ns::C::m() const.
function declaratorName(declarator) {
  let node = declarator;
  while (node) {
    if (['identifier', 'field_identifier', 'destructor_name', 'operator_name', 'type_identifier'].includes(node.type)) return node.text;
    if (node.type === 'qualified_identifier') return node.text.replace(/\s+/g, '');
    node = node.childForFieldName('declarator') ?? node.namedChildren.find((c) => c.type.endsWith('declarator') || c.type === 'qualified_identifier');
  }
  return null;
}

function functionDeclarator(declarator) {
  for (let node = declarator; node; node = node.childForFieldName('declarator')) {
    if (node.type === 'function_declarator') return node;
  }
  return null;
}

const inClassBody = (node) => node.parent?.type === 'field_declaration_list';

export function extractCFamily(root, facts, relPath, budget) {
  forEachNode(root, TYPES, (node) => {
    const line = lineOf(node);
    switch (node.type) {
      case 'function_definition': {
        const name = declaratorName(node.childForFieldName('declarator'));
        const method = inClassBody(node) || (name?.includes('::') ?? false);
        addSymbol(facts, name, method ? 'method' : 'function', line);
        if (name === 'main' && node.parent?.type === 'translation_unit') facts.entry ??= [line, 'main function'];
        break;
      }
      case 'declaration':
      case 'field_declaration': {
        // Prototypes in headers and method declarations in class bodies.
        const declarator = node.childForFieldName('declarator');
        if (!functionDeclarator(declarator)) break;
        if (node.type === 'declaration' && !['translation_unit', 'declaration_list'].includes(node.parent?.type)) break;
        addSymbol(facts, declaratorName(declarator), node.type === 'field_declaration' ? 'method' : 'function', line);
        break;
      }
      case 'class_specifier':
      case 'struct_specifier':
      case 'union_specifier':
      case 'enum_specifier':
        if (node.childForFieldName('body')) addSymbol(facts, node.childForFieldName('name')?.text, node.type.replace('_specifier', ''), line);
        break;
      case 'type_definition':
      case 'alias_declaration': {
        const name = node.type === 'alias_declaration' ? node.childForFieldName('name')?.text : declaratorName(node.childForFieldName('declarator'));
        addSymbol(facts, name, 'type', line);
        break;
      }
      case 'preproc_include': {
        const path = node.childForFieldName('path');
        if (path?.type === 'string_literal') facts.imports.push([path.text.slice(1, -1), line]);
        break;
      }
      default:
        break;
    }
  }, { budget });
}
