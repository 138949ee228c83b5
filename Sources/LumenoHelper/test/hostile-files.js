// Files of a megabyte shaped to make a careless reader slow: long runs of the pieces its
// patterns look for, unfinished constructs that send a search to the end of the file from every
// start, and one match per line so that numbering the lines from the top each time costs the
// square of the size. Each comes with what a reader must still find in it. Shared by the tests
// and the benchmark.

export const MEGABYTE = 1024 * 1024;

// `head`, then `unit(i)` for i = 0, 1, … as long as the text stays within `size`, then `tail`.
function repeated(head, unit, tail, size) {
  const parts = [head];
  let length = head.length + tail.length;
  for (let piece = unit(0); length + piece.length <= size; piece = unit(parts.length - 1)) {
    parts.push(piece);
    length += piece.length;
  }
  const count = parts.length - 1;
  parts.push(tail);
  return { text: parts.join(''), count };
}

// `piece` repeated to fill `size` characters, whole pieces only.
const filled = (piece, size) => piece.repeat(Math.floor(size / piece.length));

// Each: [file name, make(size) -> { text, expected }], where `expected` holds what the manifest
// facts (or, for source files, the file facts) must show.
export const HOSTILE_FILES = [
  ['build.gradle', (size) => {
    const { text, count } = repeated('dependencies {\n', (i) => `  implementation 'com.example:lib${i}:1.0'\n`, '}\n', size);
    return { text, expected: { deps: count, last: [`lib${count - 1}`, count + 1] } };
  }],
  ['tsconfig.json', (size) => {
    // Aliases with comments and trailing commas, then comments that never close.
    const { text, count } = repeated('{\n  "compilerOptions": {\n    "paths": {\n',
      (i) => `      "@m${i}/*": ["./src/m${i}/*",], // alias ${i}\n      /* ${i} */\n`, '    },\n  },\n}\n', size / 2);
    return { text: text + filled('/* ', size / 2), expected: { paths: count } };
  }],
  ['package.json', (size) => {
    const { text, count } = repeated('{\n  "name": "big",\n  "dependencies": {\n', (i) => `    "dep-${i}": "1.0.${i}",\n`, '    "last": "1.0.0"\n  }\n}\n', size);
    return { text, expected: { deps: count + 1, last: ['last', count + 4] } };
  }],
  ['Package.swift', (size) => {
    const { text, count } = repeated('let package = Package(name: "Big", dependencies: [\n',
      (i) => `  .package(url: "https://github.com/acme/lib${i}.git", from: "1.0.0"),\n`, '])\n', size / 2);
    return { text: text + filled('.package(url: "', size / 2), expected: { deps: count, last: [`lib${count - 1}`, count + 1] } };
  }],
  ['setup.py', (size) => {
    const { text, count } = repeated('from setuptools import setup\nsetup(name="big", install_requires=[\n', (i) => `    "lib${i}>=1.0",\n`, '])\n', size);
    return { text, expected: { deps: count, last: [`lib${count - 1}`, count + 2] } };
  }],
  ['pom.xml', (size) => {
    const { text, count } = repeated('<project>\n  <artifactId>big</artifactId>\n  <dependencies>\n',
      (i) => `    <dependency><groupId>g</groupId><artifactId>lib${i}</artifactId></dependency>\n`, '  </dependencies>\n', size / 2);
    return { text: text + filled('<parent><dependency>', size / 2), expected: { deps: count, last: [`lib${count - 1}`, count + 3], name: 'big' } };
  }],
  ['go.work', (size) => ({ text: `go 1.22\n${'\n'.repeat(size - 64)}use ./tools\n`, expected: { workspaces: ['./tools'] } })],
  ['pnpm-workspace.yaml', (size) => ({ text: `${'\n'.repeat(size - 64)}packages:\n  - apps/*\n`, expected: { workspaces: ['apps/*'] } })],
  ['CMakeLists.txt', (size) => ({ text: `${'\n'.repeat(size - 64)}project(\n  Big)\n`, expected: { name: 'Big' } })],
  ['App.vue', (size) => {
    const script = '<template><div/></template>\n<script setup lang="ts">\nfunction open() {}\n</script>\n';
    return { text: script + filled('<script>', size - script.length), expected: { symbols: [['open', 'function', 3]] } };
  }],
];
