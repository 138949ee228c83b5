// Reads the facts of one file: picks the grammar, parses, and hands the tree to the
// language's extractor. Never runs or evaluates the file.
import { parseSource } from '../treesitter.js';
import { emptyFacts } from './facts.js';
import { OutOfTime, UNLIMITED } from '../budget.js';
import { extractJavaScript } from './javascript.js';
import { extractPython } from './python.js';
import { extractGo } from './go.js';
import { extractRust } from './rust.js';
import { extractJava } from './java.js';
import { extractSwift } from './swift.js';
import { extractCFamily } from './cfamily.js';
import { extractGeneric } from './generic.js';
import { extractPrisma } from './prisma.js';

const EXTRACTORS = {
  TypeScript: extractJavaScript, JavaScript: extractJavaScript, Vue: extractJavaScript, Svelte: extractJavaScript,
  Python: extractPython, Go: extractGo, Rust: extractRust, Java: extractJava, Swift: extractSwift,
  C: extractCFamily, 'C++': extractCFamily, 'C#': extractGeneric, Ruby: extractGeneric, PHP: extractGeneric, Dart: extractGeneric,
};
const GRAMMARS = {
  JavaScript: 'javascript', Python: 'python', Go: 'go', Rust: 'rust', Java: 'java', Swift: 'swift',
  // C headers are often C++; the C++ grammar reads C as well.
  C: 'cpp', 'C++': 'cpp', 'C#': 'c_sharp', Ruby: 'ruby', PHP: 'php', Dart: 'dart', Vue: 'typescript', Svelte: 'typescript',
};

function grammarFor(language, relPath) {
  if (language === 'TypeScript') return relPath.endsWith('.tsx') ? 'tsx' : 'typescript';
  if (language === 'C' && relPath.endsWith('.c')) return 'c';
  return GRAMMARS[language];
}

// Keeps only the <script> blocks of a single-file component, and the line feeds of the rest, so
// lines keep their numbers and the TypeScript grammar sees only code. Each search goes on from
// where the last one ended, and a block without its end stops the reading (no later block can
// have one), so a file full of unfinished blocks is read once, not once per block.
function scriptBlocks(source, budget) {
  const blank = (text) => text.replace(/[^\n]+/g, '');
  const parts = [];
  let last = 0;
  const opening = /<script\b/gi;
  const closing = /<\/script>/gi;
  for (let match; (match = opening.exec(source));) {
    budget.step();
    const start = source.indexOf('>', opening.lastIndex) + 1;
    if (start === 0) break;
    closing.lastIndex = start;
    const end = closing.exec(source);
    if (!end) break;
    parts.push(blank(source.slice(last, start)), source.slice(start, end.index));
    last = end.index;
    opening.lastIndex = closing.lastIndex;
  }
  parts.push(blank(source.slice(last)));
  return parts.join('');
}

// Throws OutOfTime when `budget` runs out during the file's work.
export async function extractFile(language, relPath, source, budget = UNLIMITED) {
  const facts = emptyFacts();
  if (language === 'Prisma schema') {
    extractPrisma(source, facts, budget);
    return facts;
  }
  const extractor = EXTRACTORS[language];
  if (!extractor) return facts;
  const text = language === 'Vue' || language === 'Svelte' ? scriptBlocks(source, budget) : source;
  const tree = await parseSource(grammarFor(language, relPath), text, budget);
  if (!tree) {
    if (budget.exhausted()) throw new OutOfTime();
    facts.incomplete = true;
    return facts;
  }
  try {
    extractor(tree.rootNode, facts, relPath, budget);
  } finally {
    tree.delete();
  }
  if (language === 'Vue' || language === 'Svelte') facts.jsx = true;
  return facts;
}
