// Java: declarations, imports, Spring MVC and JAX-RS routes, JPA entities, main methods.
import { forEachNode, lineOf, stringValue } from '../treesitter.js';
import { addSymbol, joinRoute } from './facts.js';

const TYPES = new Set(['class_declaration', 'interface_declaration', 'enum_declaration', 'record_declaration',
  'annotation_type_declaration', 'method_declaration', 'import_declaration']);
const SPRING_VERBS = { GetMapping: 'GET', PostMapping: 'POST', PutMapping: 'PUT', PatchMapping: 'PATCH', DeleteMapping: 'DELETE', RequestMapping: null };
const JAXRS_VERBS = new Set(['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS']);

function annotations(node) {
  const modifiers = node.namedChildren.find((c) => c.type === 'modifiers');
  if (!modifiers) return [];
  return modifiers.namedChildren.filter((c) => c.type === 'annotation' || c.type === 'marker_annotation').map((a) => {
    const name = a.childForFieldName('name')?.text.split('.').pop();
    const args = a.childForFieldName('arguments');
    const values = {};
    for (const arg of args?.namedChildren ?? []) {
      if (arg.type === 'element_value_pair') values[arg.childForFieldName('key')?.text] = arg.childForFieldName('value');
      else values.value ??= arg;
    }
    return { name, values };
  });
}

// The strings of an annotation value: "x" or {"x", "y"}.
function strings(value) {
  if (!value) return [];
  if (value.type === 'element_value_array_initializer') return value.namedChildren.map(stringValue).filter((s) => s !== null);
  const single = stringValue(value);
  return single === null ? [] : [single];
}

export function extractJava(root, facts, relPath, budget) {
  // A class's annotations, read once for all its methods.
  const classAnnotations = new Map();
  forEachNode(root, TYPES, (node) => {
    const line = lineOf(node);
    switch (node.type) {
      case 'method_declaration':
        method(node, facts, classAnnotations);
        break;
      case 'import_declaration': {
        const name = node.namedChildren.find((c) => c.type === 'scoped_identifier' || c.type === 'identifier')?.text;
        const wildcard = node.namedChildren.some((c) => c.type === 'asterisk');
        if (name && !node.text.includes(' static ')) facts.imports.push([wildcard ? `${name}.*` : name, line]);
        break;
      }
      default: {
        const name = node.childForFieldName('name')?.text;
        const kind = node.type.replace('_declaration', '').replace('annotation_type', 'annotation');
        addSymbol(facts, name, kind, line);
        const marks = annotations(node).map((a) => a.name);
        if (marks.includes('Entity')) facts.models.push([name, `JPA model ${name}`, line]);
        if (marks.includes('SpringBootApplication')) facts.entry ??= [line, 'Spring Boot application'];
        break;
      }
    }
  }, { budget });
}

function method(node, facts, classAnnotations) {
  const name = node.childForFieldName('name')?.text;
  addSymbol(facts, name, 'method', lineOf(node));
  if (name === 'main' && /\bstatic\b/.test(node.namedChildren.find((c) => c.type === 'modifiers')?.text ?? '')) {
    facts.entry ??= [lineOf(node), 'Java main method'];
  }
  const owner = node.parent?.parent;
  if (!owner || owner.type !== 'class_declaration') return;
  if (!classAnnotations.has(owner.id)) classAnnotations.set(owner.id, annotations(owner));
  const classMarks = classAnnotations.get(owner.id);
  const isSpring = classMarks.some((a) => a.name === 'RestController' || a.name === 'Controller');
  const classPath = classMarks.find((a) => a.name === (isSpring ? 'RequestMapping' : 'Path'));
  let prefixes = classPath ? strings(classPath.values.value ?? classPath.values.path) : [''];
  if (prefixes.length === 0) prefixes = [''];
  for (const mark of annotations(node)) {
    let methods = [];
    let paths = [];
    if (isSpring && mark.name in SPRING_VERBS) {
      paths = strings(mark.values.value ?? mark.values.path);
      if (paths.length === 0) paths = [''];
      const verb = SPRING_VERBS[mark.name];
      methods = verb ? [verb] : (mark.values.method?.text.match(/[A-Z]+/g) ?? []).filter((m) => JAXRS_VERBS.has(m));
      if (methods.length === 0) methods = ['ANY'];
    } else if (!isSpring && JAXRS_VERBS.has(mark.name) && classPath) {
      methods = [mark.name];
      const own = annotations(node).find((a) => a.name === 'Path');
      paths = own ? strings(own.values.value) : [''];
    }
    for (const prefix of prefixes) {
      for (const path of paths) {
        for (const m of methods) facts.routes.push([m, joinRoute(prefix, path), lineOf(node)]);
      }
    }
  }
}
