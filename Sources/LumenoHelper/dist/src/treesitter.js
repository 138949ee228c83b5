// Loads the tree-sitter runtime and its grammars (WebAssembly: nothing is compiled on the
// user's machine) once per thread, each grammar only when a file needs it.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import v8 from 'node:v8';
import { UNLIMITED } from './budget.js';

const require = createRequire(import.meta.url);
const PARSE_TIME_LIMIT_MS = 3000;

let compiled = null;
let runtime = null;
const grammars = new Map();

// The runtime's WebAssembly, compiled once for the process: each parsing thread is given this
// module, and so shares its machine code. Its hot functions may go on to V8's optimising tier,
// which made a thread's parsing of C++ a quarter to a third faster. The grammars may not: their
// lexers are single enormous functions on which that tier spends seconds, more than it saves.
// V8 fixes the tiers a module may use when the module is compiled, so the runtime is compiled
// first and the flag that keeps every later module (the grammars) on the baseline tier is set
// at once after it. No grammar can have been compiled before: grammars load only into a
// runtime, which this gives.
export function runtimeModule() {
  if (!compiled) {
    compiled = new WebAssembly.Module(readFileSync(require.resolve('web-tree-sitter/web-tree-sitter.wasm')));
    v8.setFlagsFromString('--liftoff-only');
  }
  return compiled;
}

// `module`: the runtime compiled by runtimeModule(), on this thread or another.
export async function loadRuntime(module = runtimeModule()) {
  if (!runtime) {
    runtime = (async () => {
      const binding = await import('web-tree-sitter');
      let fail;
      const failed = new Promise((resolve, reject) => { fail = reject; });
      await Promise.race([failed, binding.Parser.init({
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(module, imports).then((instance) => done(instance, module), fail);
          return {};
        },
      })]);
      return binding;
    })();
  }
  return runtime;
}

// One parser per grammar, reused for every file of that language.
async function parserFor(grammar) {
  if (!grammars.has(grammar)) {
    grammars.set(grammar, (async () => {
      const { Parser, Language } = await loadRuntime();
      const wasm = await readFile(require.resolve(`@repomix/tree-sitter-wasms/out/tree-sitter-${grammar}.wasm`));
      const language = await Language.load(wasm);
      const parser = new Parser();
      parser.setLanguage(language);
      return parser;
    })());
  }
  return grammars.get(grammar);
}

// Returns the syntax tree, or null when the parse was cut off for taking too long or for the
// analysis running out of time. The caller must call tree.delete(): trees live in WebAssembly
// memory, not the JS heap.
export async function parseSource(grammar, source, budget = UNLIMITED) {
  const parser = await parserFor(grammar);
  const started = performance.now();
  const tree = parser.parse(source, null, {
    progressCallback: () => performance.now() - started > PARSE_TIME_LIMIT_MS || budget.exhausted(),
  });
  parser.reset();
  return tree;
}

// Visits every node of the tree whose type is in `types`, in document order, without
// recursion (generated files nest deeply enough to overflow the stack). `leave`, when given, is
// called for each visited node once its last descendant has been visited, so a caller can keep
// what its enclosing nodes say on a stack instead of climbing to them from every node. Each
// node visited takes a step of `budget`; with `leave`, each node passed does too.
export function forEachNode(root, types, visit, { budget = UNLIMITED, leave = null } = {}) {
  if (!leave) {
    // Tree-sitter finds the nodes itself, in one call: stepping a cursor from JavaScript costs
    // a call into WebAssembly, and the copying of the cursor there and back, for every node of
    // the tree, which took a third as long as the parse. (It passes over a node that ends where
    // the file begins: one of no width, which holds nothing.)
    for (const node of root.descendantsOfType([...types])) {
      budget.step();
      visit(node);
    }
    return;
  }
  const cursor = root.walk();
  const open = []; // for each level above the cursor: the visited node there, or null
  try {
    for (;;) {
      budget.step();
      const node = types.has(cursor.nodeType) ? cursor.currentNode : null;
      if (node) visit(node);
      if (cursor.gotoFirstChild()) {
        open.push(node);
        continue;
      }
      if (node && leave) leave(node);
      while (!cursor.gotoNextSibling()) {
        if (!cursor.gotoParent()) return;
        const parent = open.pop();
        if (parent && leave) leave(parent);
      }
    }
  } finally {
    cursor.delete();
  }
}

export const lineOf = (node) => node.startPosition.row + 1;

// The value of a string literal node of any of the grammars, or null when it is not a plain
// literal (interpolations make the value unknowable without running the code).
export function stringValue(node) {
  if (!node) return null;
  switch (node.type) {
    case 'string':
    case 'string_literal':
    case 'interpreted_string_literal':
    case 'raw_string_literal':
    case 'line_string_literal': {
      for (const child of node.namedChildren) {
        if (!['string_fragment', 'string_content', 'escape_sequence', 'interpreted_string_literal_content',
          'line_str_text', 'string_start', 'string_end', 'raw_string_literal_content'].includes(child.type)) return null;
      }
      let text = node.text;
      if (node.type === 'string') {
        // Python prefixes (r, b, f, u) and triple quotes.
        text = text.replace(/^[A-Za-z]+(?=["'])/, '');
        if (/^("""|\'\'\')/.test(text)) return text.slice(3, -3);
      }
      if (node.type === 'raw_string_literal' && text.startsWith('r')) return text.replace(/^r#*"/, '').replace(/"#*$/, '');
      return text.slice(1, -1);
    }
    case 'template_string':
      return node.namedChildren.some((c) => c.type === 'template_substitution') ? null : node.text.slice(1, -1);
    default:
      return null;
  }
}
