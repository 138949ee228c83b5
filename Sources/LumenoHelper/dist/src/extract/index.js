// Reads the facts of one file: picks the grammar, parses, and hands the tree to the
// language's extractor. Never runs or evaluates the file.
import { parseSource } from '../treesitter.js';
import { emptyFacts } from './facts.js';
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

// Blanks out everything but the <script> blocks of a single-file component, so lines keep
// their numbers and the TypeScript grammar sees only code.
function scriptBlocks(source) {
  let result = '';
  let last = 0;
  const pattern = /<script\b[^>]*>([\s\S]*?)<\/script>/gi;
  for (let match; (match = pattern.exec(source));) {
    const start = match.index + match[0].indexOf('>') + 1;
    result += source.slice(last, start).replace(/[^\n]/g, ' ') + match[1];
    last = start + match[1].length;
  }
  return result + source.slice(last).replace(/[^\n]/g, ' ');
}

export async function extractFile(language, relPath, source) {
  const facts = emptyFacts();
  if (language === 'Prisma schema') {
    extractPrisma(source, facts);
    return facts;
  }
  const extractor = EXTRACTORS[language];
  if (!extractor) return facts;
  const text = language === 'Vue' || language === 'Svelte' ? scriptBlocks(source) : source;
  const tree = await parseSource(grammarFor(language, relPath), text);
  if (!tree) {
    facts.incomplete = true;
    return facts;
  }
  try {
    extractor(tree.rootNode, facts, relPath);
  } finally {
    tree.delete();
  }
  if (language === 'Vue' || language === 'Svelte') facts.jsx = true;
  return facts;
}
