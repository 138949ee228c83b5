// Resolves the imports a file writes to files of the workspace, per language, from the
// workspace's own layout and manifests. A resolved import is a confirmed relation; nothing
// here guesses from names alone except C includes with a unique file name.
import path from 'node:path';

const posix = path.posix;
const JS_EXTENSIONS = ['.ts', '.tsx', '.js', '.jsx', '.mjs', '.cjs', '.mts', '.cts', '.vue', '.svelte'];
const JS_LANGUAGES = new Set(['JavaScript', 'TypeScript', 'Vue', 'Svelte']);

export class Resolver {
  // files: Map rel -> { language, manifest }; packages: [{ dir, manifest }] (deepest first not required)
  constructor(files, packages) {
    this.files = files;
    this.packages = packages;
    this.dirs = new Map(); // dir -> sorted files directly in it
    for (const rel of [...files.keys()].sort()) {
      const dir = posix.dirname(rel) === '.' ? '' : posix.dirname(rel);
      if (!this.dirs.has(dir)) this.dirs.set(dir, []);
      this.dirs.get(dir).push(rel);
    }
    this.npmPackages = new Map();
    this.crates = new Map();
    this.goModules = [];
    this.tsconfigs = [];
    for (const pkg of packages) {
      for (const m of pkg.manifests) {
        if (m.ecosystem === 'npm' && m.name) this.npmPackages.set(m.name, { dir: pkg.dir, main: m.main });
        if (m.ecosystem === 'cargo' && m.name) this.crates.set(m.name.replace(/-/g, '_'), pkg.dir);
        if (m.ecosystem === 'go' && m.modulePath) this.goModules.push([m.modulePath, pkg.dir]);
      }
    }
    for (const [rel, info] of files) {
      if (info.manifest?.ecosystem === 'tsconfig') this.tsconfigs.push([dirOf(rel), info.manifest]);
    }
    this.tsconfigs.sort((a, b) => b[0].length - a[0].length);
    this.goModules.sort((a, b) => b[0].length - a[0].length);
    this.pythonModules = null;
    this.javaSuffixes = null;
    this.basenames = null;
    this.folders = null;
    this.includeRoots = null;
    // Beyond the including file's own folder, an include's target depends only on what it
    // names, and a C++ tree names the same headers from thousands of files.
    this.includes = new Map();
  }

  has(rel) {
    return this.files.has(rel);
  }

  // Whether the folder `dir` holds a file at any depth.
  holdsFiles(dir) {
    if (!this.folders) {
      this.folders = new Set();
      for (let folder of this.dirs.keys()) {
        while (folder !== '' && !this.folders.has(folder)) {
          this.folders.add(folder);
          folder = dirOf(folder);
        }
      }
    }
    return this.folders.has(dir);
  }

  // Returns { file, exact } or null. exact is false only for a unique-name match.
  resolve(fromRel, language, spec, names = []) {
    if (JS_LANGUAGES.has(language)) return this.resolveJs(fromRel, spec);
    switch (language) {
      case 'Python': return this.resolvePython(fromRel, spec, names);
      case 'Go': return this.resolveGo(spec);
      case 'Rust': return this.resolveRust(fromRel, spec);
      case 'Java': return this.resolveJava(spec);
      case 'C':
      case 'C++': return this.resolveInclude(fromRel, spec);
      case 'Swift': return this.firstIn([`Sources/${spec}`], true);
      default: return null;
    }
  }

  firstFile(dir) {
    const list = this.dirs.get(dir);
    return list?.length ? list[0] : null;
  }

  firstIn(dirs, anyDepth = false) {
    for (const dir of dirs) {
      const direct = this.firstFile(dir);
      if (direct) return { file: direct, exact: true };
      if (anyDepth) {
        const nested = [...this.dirs.keys()].filter((d) => d.startsWith(`${dir}/`)).sort()[0];
        if (nested) return { file: this.firstFile(nested), exact: true };
      }
    }
    return null;
  }

  jsFile(base) {
    const candidates = [base];
    // TypeScript written for ES modules imports './x.js' for './x.ts'.
    const stripped = base.replace(/\.(js|jsx|mjs|cjs)$/, '');
    for (const ext of JS_EXTENSIONS) candidates.push(stripped + ext);
    for (const ext of JS_EXTENSIONS) candidates.push(`${base}/index${ext}`);
    return candidates.find((c) => this.files.has(c)) ?? null;
  }

  resolveJs(fromRel, spec) {
    let file = null;
    if (spec.startsWith('.')) {
      file = this.jsFile(normalize(posix.join(dirOf(fromRel), spec)));
    } else {
      for (const [dir, config] of this.tsconfigs) {
        if (dir !== '' && !fromRel.startsWith(`${dir}/`)) continue;
        for (const [alias, targets] of Object.entries(config.paths)) {
          const star = alias.endsWith('*');
          const head = star ? alias.slice(0, -1) : alias;
          if (star ? !spec.startsWith(head) : spec !== alias) continue;
          for (const target of targets) {
            const mapped = star ? target.replace('*', spec.slice(head.length)) : target;
            file = this.jsFile(normalize(posix.join(dir, config.baseUrl ?? '.', mapped)));
            if (file) break;
          }
          if (file) break;
        }
        if (file) break;
      }
      if (!file) file = this.resolveWorkspacePackage(spec);
    }
    return file ? { file, exact: true } : null;
  }

  resolveWorkspacePackage(spec) {
    const parts = spec.split('/');
    const name = spec.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
    const pkg = this.npmPackages.get(name);
    if (!pkg) return null;
    const rest = parts.slice(spec.startsWith('@') ? 2 : 1).join('/');
    const join = (...p) => normalize(posix.join(pkg.dir, ...p));
    if (rest) return this.jsFile(join(rest)) ?? this.jsFile(join('src', rest));
    for (const [main] of pkg.main) {
      const file = this.jsFile(join(main)) ?? this.jsFile(join(main.replace(/^(\.\/)?(dist|build|lib)\//, 'src/')));
      if (file) return file;
    }
    return this.jsFile(join('src/index')) ?? this.jsFile(join('index'));
  }

  buildPythonModules() {
    this.pythonModules = new Map();
    const roots = new Set(['']);
    for (const pkg of this.packages) {
      roots.add(pkg.dir);
      roots.add(pkg.dir ? `${pkg.dir}/src` : 'src');
    }
    for (const [rel, info] of this.files) {
      if (info.language !== 'Python') continue;
      // The roots a file lies under are among its folders: each of those is looked up, rather
      // than every root tried against every file. Under each root the file has another name.
      const folders = [''];
      for (let at = rel.indexOf('/'); at !== -1; at = rel.indexOf('/', at + 1)) folders.push(rel.slice(0, at));
      for (const root of folders) {
        if (!roots.has(root)) continue;
        const inner = root === '' ? rel : rel.slice(root.length + 1);
        let module = inner.replace(/\.pyi?$/, '').split('/').join('.');
        if (module.endsWith('.__init__')) module = module.slice(0, -'.__init__'.length);
        if (!this.pythonModules.has(module)) this.pythonModules.set(module, rel);
      }
    }
  }

  resolvePython(fromRel, spec, names) {
    if (!this.pythonModules) this.buildPythonModules();
    let absolute = spec;
    if (spec.startsWith('.')) {
      const dots = spec.match(/^\.+/)[0].length;
      let dir = dirOf(fromRel);
      for (let i = 1; i < dots; i++) dir = dirOf(dir);
      const rest = spec.slice(dots);
      const base = [dir, ...rest.split('.').filter(Boolean)].filter(Boolean).join('/');
      for (const name of names) {
        const file = this.pythonFile(`${base ? `${base}/` : ''}${name}`);
        if (file) return { file, exact: true };
      }
      const file = this.pythonFile(base);
      return file ? { file, exact: true } : null;
    }
    for (const name of names) {
      const file = this.pythonModules.get(`${absolute}.${name}`);
      if (file) return { file, exact: true };
    }
    const file = this.pythonModules.get(absolute);
    return file ? { file, exact: true } : null;
  }

  pythonFile(base) {
    for (const c of [`${base}.py`, `${base}/__init__.py`, `${base}.pyi`]) if (this.files.has(c)) return c;
    return null;
  }

  resolveGo(spec) {
    for (const [module, dir] of this.goModules) {
      if (spec !== module && !spec.startsWith(`${module}/`)) continue;
      const target = normalize(posix.join(dir, spec.slice(module.length).replace(/^\//, '')));
      const goFile = (this.dirs.get(target) ?? []).find((f) => f.endsWith('.go') && !f.endsWith('_test.go'));
      return goFile ? { file: goFile, exact: true } : null;
    }
    return null;
  }

  resolveRust(fromRel, spec) {
    if (spec.startsWith('mod:')) {
      const name = spec.slice(4);
      const base = posix.basename(fromRel);
      const dir = ['main.rs', 'lib.rs', 'mod.rs'].includes(base) ? dirOf(fromRel) : fromRel.replace(/\.rs$/, '');
      const file = [`${dir ? `${dir}/` : ''}${name}.rs`, `${dir ? `${dir}/` : ''}${name}/mod.rs`].find((c) => this.files.has(c));
      return file ? { file, exact: true } : null;
    }
    const parts = spec.replace(/[{].*$/, '').split('::').filter(Boolean);
    let srcDir;
    if (parts[0] === 'crate') {
      const crateRoot = this.packages.filter((p) => p.manifests.some((m) => m.ecosystem === 'cargo') && (p.dir === '' || fromRel.startsWith(`${p.dir}/`)))
        .sort((a, b) => b.dir.length - a.dir.length)[0];
      srcDir = crateRoot ? (crateRoot.dir ? `${crateRoot.dir}/src` : 'src') : dirOf(fromRel);
    } else if (this.crates.has(parts[0])) {
      const dir = this.crates.get(parts[0]);
      srcDir = dir ? `${dir}/src` : 'src';
    } else {
      return null;
    }
    const segments = parts.slice(1);
    for (let n = segments.length; n >= 1; n--) {
      const base = [srcDir, ...segments.slice(0, n)].join('/');
      const file = [`${base}.rs`, `${base}/mod.rs`].find((c) => this.files.has(c));
      if (file) return { file, exact: true };
    }
    const root = [`${srcDir}/lib.rs`, `${srcDir}/main.rs`].find((c) => this.files.has(c));
    return root && parts[0] !== 'crate' ? { file: root, exact: true } : null;
  }

  resolveJava(spec) {
    if (!this.javaSuffixes) {
      this.javaSuffixes = new Map();
      for (const [rel, info] of this.files) {
        if (info.language !== 'Java') continue;
        const key = rel.replace(/\.java$/, '');
        const parts = key.split('/');
        for (let i = 0; i < parts.length; i++) {
          const suffix = parts.slice(i).join('/');
          if (!this.javaSuffixes.has(suffix)) this.javaSuffixes.set(suffix, rel);
        }
      }
    }
    const parts = spec.replace(/\.\*$/, '').split('.');
    // com.x.Outer.Inner names a nested class: drop trailing segments until a file matches.
    for (let n = parts.length; n >= 2; n--) {
      const key = parts.slice(0, n).join('/');
      if (spec.endsWith('.*') && n === parts.length) {
        const dir = [...this.dirs.keys()].filter((d) => d === key || d.endsWith(`/${key}`)).sort()[0];
        const file = dir && this.dirs.get(dir).find((f) => f.endsWith('.java'));
        if (file) return { file, exact: true };
        continue;
      }
      const file = this.javaSuffixes.get(key);
      if (file) return { file, exact: true };
    }
    return null;
  }

  resolveInclude(fromRel, spec) {
    const dir = dirOf(fromRel);
    const near = isPlainRelative(spec) ? (dir ? `${dir}/${spec}` : spec) : normalize(posix.join(dir, spec));
    if (this.files.has(near)) return { file: near, exact: true };
    if (!this.includes.has(spec)) this.includes.set(spec, this.findInclude(spec));
    return this.includes.get(spec);
  }

  // Where an include that is not beside its file leads, wherever it is written.
  findInclude(spec) {
    let candidates;
    if (isPlainRelative(spec)) {
      // Joined as they stand, and only under the include and src folders that hold files.
      this.includeRoots ??= this.packages.flatMap((pkg) => [posix.join(pkg.dir, 'include'), posix.join(pkg.dir, 'src')])
        .filter((dir) => this.holdsFiles(dir));
      candidates = [spec, ...this.includeRoots.map((dir) => `${dir}/${spec}`)];
    } else {
      candidates = [normalize(spec)];
      for (const pkg of this.packages) {
        candidates.push(normalize(posix.join(pkg.dir, 'include', spec)), normalize(posix.join(pkg.dir, 'src', spec)));
      }
    }
    const file = candidates.find((c) => this.files.has(c));
    if (file) return { file, exact: true };
    if (!this.basenames) {
      this.basenames = new Map();
      for (const rel of this.files.keys()) {
        const base = posix.basename(rel);
        this.basenames.set(base, this.basenames.has(base) ? null : rel);
      }
    }
    const unique = this.basenames.get(posix.basename(spec));
    return unique && unique.endsWith(spec) ? { file: unique, exact: false } : null;
  }
}

// A path of plain names (none empty, "." or ".."): joined to a folder, it needs no normalising.
const NOT_PLAIN = /(^|\/)\.{0,2}(\/|$)/;
const isPlainRelative = (spec) => !NOT_PLAIN.test(spec);

export function dirOf(rel) {
  const dir = posix.dirname(rel);
  return dir === '.' ? '' : dir;
}

function normalize(p) {
  const n = posix.normalize(p);
  return n === '.' ? '' : n.replace(/^\.\//, '').replace(/\/$/, '');
}
