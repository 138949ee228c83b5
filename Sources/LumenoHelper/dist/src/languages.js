// Which files are source code, in which language, and how far the helper understands each.
import path from 'node:path';

// grammar: the tree-sitter grammar file that parses the language; extractor: the module
// that reads facts from its syntax tree.
export const LANGUAGES = {
  TypeScript: { grammar: 'typescript', extractor: 'javascript', level: 'full: symbols, imports, routes' },
  JavaScript: { grammar: 'javascript', extractor: 'javascript', level: 'full: symbols, imports, routes' },
  Python: { grammar: 'python', extractor: 'python', level: 'full: symbols, imports, routes' },
  Go: { grammar: 'go', extractor: 'go', level: 'full: symbols, imports, routes' },
  Rust: { grammar: 'rust', extractor: 'rust', level: 'full: symbols, imports, routes' },
  Java: { grammar: 'java', extractor: 'java', level: 'full: symbols, imports, routes' },
  Swift: { grammar: 'swift', extractor: 'swift', level: 'symbols and imports' },
  C: { grammar: 'c', extractor: 'cfamily', level: 'symbols and includes' },
  'C++': { grammar: 'cpp', extractor: 'cfamily', level: 'symbols and includes' },
  'C#': { grammar: 'c_sharp', extractor: 'generic', level: 'symbols' },
  Ruby: { grammar: 'ruby', extractor: 'generic', level: 'symbols' },
  PHP: { grammar: 'php', extractor: 'generic', level: 'symbols' },
  Dart: { grammar: 'dart', extractor: 'generic', level: 'symbols' },
  Vue: { grammar: 'typescript', extractor: 'javascript', level: 'script blocks: symbols and imports', embedded: true },
  Svelte: { grammar: 'typescript', extractor: 'javascript', level: 'script blocks: symbols and imports', embedded: true },
  'Prisma schema': { extractor: 'prisma', level: 'models and data source' },
};

const BY_EXTENSION = {
  '.ts': 'TypeScript', '.mts': 'TypeScript', '.cts': 'TypeScript', '.tsx': 'TypeScript',
  '.js': 'JavaScript', '.mjs': 'JavaScript', '.cjs': 'JavaScript', '.jsx': 'JavaScript',
  '.py': 'Python', '.pyi': 'Python',
  '.go': 'Go',
  '.rs': 'Rust',
  '.java': 'Java',
  '.swift': 'Swift',
  '.c': 'C',
  '.h': 'C',
  '.cc': 'C++', '.cpp': 'C++', '.cxx': 'C++', '.c++': 'C++', '.hpp': 'C++', '.hh': 'C++', '.hxx': 'C++', '.ipp': 'C++', '.inl': 'C++',
  '.cs': 'C#',
  '.rb': 'Ruby',
  '.php': 'PHP',
  '.dart': 'Dart',
  '.vue': 'Vue',
  '.svelte': 'Svelte',
  '.prisma': 'Prisma schema',
  // Counted so the graph tells what the project holds, though not analysed.
  '.kt': 'Kotlin', '.kts': 'Kotlin',
  '.scala': 'Scala',
  '.m': 'Objective-C', '.mm': 'Objective-C++',
  '.lua': 'Lua',
  '.ex': 'Elixir', '.exs': 'Elixir',
  '.erl': 'Erlang',
  '.hs': 'Haskell',
  '.clj': 'Clojure',
  '.r': 'R',
  '.jl': 'Julia',
  '.zig': 'Zig',
  '.sol': 'Solidity',
  '.sh': 'Shell', '.bash': 'Shell', '.zsh': 'Shell',
  '.sql': 'SQL',
  '.html': 'HTML', '.htm': 'HTML',
  '.css': 'CSS', '.scss': 'SCSS', '.sass': 'SCSS', '.less': 'Less',
  '.tf': 'Terraform',
};

// Files whose content is never worth parsing even when the extension says code.
const GENERATED = [/\.min\.(js|css)$/, /\.bundle\.js$/, /\.d\.ts$/, /\.pb\.go$/, /_pb2\.py$/];

export function languageOf(relPath) {
  const base = path.posix.basename(relPath).toLowerCase();
  // C headers are C++ when the project is C++; decided later from the neighbours, so the
  // extension alone says C here.
  const ext = path.posix.extname(base);
  return BY_EXTENSION[ext];
}

export function isAnalyzable(language, relPath) {
  if (!language || !LANGUAGES[language]) return false;
  return !GENERATED.some((re) => re.test(relPath));
}

export function isTestPath(relPath) {
  const dir = path.posix.dirname(relPath.toLowerCase()) + '/';
  if (/(^|\/)(tests?|__tests__|spec|specs|e2e|testing)\//.test(dir)) return true;
  const base = path.posix.basename(relPath);
  return /\.(test|spec)\.[A-Za-z]+$/.test(base) || /_tests?\.(go|py|rs|exs?|c|cc|cpp)$/.test(base)
    || /^test_.*\.(py|c|cc|cpp)$/.test(base) || /[a-z0-9](Tests?|Spec)\.(java|kt|swift|cs)$/.test(base);
}
