// What one file tells about the project, kept in the index so an unchanged file is never
// parsed twice. Compact arrays keep the index small for large workspaces.
export const MAX_SYMBOLS_PER_FILE = 400;

export function emptyFacts() {
  return {
    symbols: [], // [name, kind, line]
    imports: [], // [specifier, line] as written in the file
    routes: [], // [method, path, line]
    calls: [], // [method, path, line]: HTTP requests the file makes to its own back end
    mounts: [], // [prefix, specifier, line]: a router from another file served under a prefix
    models: [], // [name, detail, line]: data models an ORM maps to storage
    dataStores: [], // [name, line]: databases the file names directly
    exports: [], // names the file exports
    entry: null, // [line, detail] when the file starts a program or server
    jsx: false,
  };
}

const isString = (value) => typeof value === 'string';
const isLine = Number.isInteger;
const isAnything = () => true;

export const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A check of lists of tuples whose first elements pass `checks`, one check per position.
export function tupleList(...checks) {
  return (list) => {
    if (!Array.isArray(list)) return false;
    for (const tuple of list) {
      if (!Array.isArray(tuple)) return false;
      for (let k = 0; k < checks.length; k++) if (!checks[k](tuple[k])) return false;
    }
    return true;
  };
}

const isNames = (names) => names === undefined || (Array.isArray(names) && names.every(isString));
// [text, text, line]: symbols, routes, calls and mounts alike.
const isTextPairsAtLines = tupleList(isString, isString, isLine);
const isImports = tupleList(isString, isLine, isNames);
const isModels = tupleList(isAnything, isString, isLine);
const isDataStores = tupleList(isString, isLine);
const isEntry = tupleList(isLine, isString);

// Whether a stored value has the shape of emptyFacts() and its fillings, down to the type of
// every element the graph reads: facts from an index written by anything else are not trusted.
export function isFacts(facts) {
  return isPlainObject(facts)
    && isTextPairsAtLines(facts.symbols)
    && isImports(facts.imports)
    && isTextPairsAtLines(facts.routes)
    && isTextPairsAtLines(facts.calls)
    && isTextPairsAtLines(facts.mounts)
    && isModels(facts.models)
    && isDataStores(facts.dataStores)
    && Array.isArray(facts.exports) && facts.exports.every(isString)
    && (facts.entry === null || isEntry([facts.entry]))
    && typeof facts.jsx === 'boolean'
    && (facts.incomplete === undefined || typeof facts.incomplete === 'boolean');
}

export function addSymbol(facts, name, kind, line) {
  if (!name || facts.symbols.length >= MAX_SYMBOLS_PER_FILE) return;
  facts.symbols.push([name, kind, line]);
}

export const HTTP_METHODS = ['get', 'post', 'put', 'patch', 'delete', 'head', 'options'];

// Joins a router prefix and a route path the way the frameworks do: one slash between them.
export function joinRoute(prefix, route) {
  if (!prefix) return route.startsWith('/') ? route : `/${route}`;
  const left = prefix.endsWith('/') ? prefix.slice(0, -1) : prefix;
  if (route === '' || route === '/') return left.startsWith('/') ? left || '/' : `/${left}`;
  const joined = `${left}/${route.startsWith('/') ? route.slice(1) : route}`;
  return joined.startsWith('/') ? joined : `/${joined}`;
}
