import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extractManifest } from '../dist/src/manifests.js';

// The readers' finer points: what counts as a dependency, on which line, and what is passed over.
const CASES = [
  ['package.json', '{\n  "name": "web",\n  "main": "dist/index.js",\n  "dependencies": {\n    "react": "18",\n    "express": "4"\n  },\n  "devDependencies": { "vitest": "1" }\n}\n',
    { name: 'web', deps: [['react', 5, false], ['express', 6, false], ['vitest', 8, true]], main: [['dist/index.js', 3, 'package.json main']] }],
  ['tsconfig.json', '{\n  // comment\n  "compilerOptions": {\n    "baseUrl": "./a//b", /* "paths": {} */\n    "paths": { "@x/*": ["./src/x,]/*",], },\n  },\n}\n',
    { baseUrl: './a//b', paths: { '@x/*': ['./src/x,]/*'] } }],
  ['pom.xml', `<project>
  <parent><artifactId>spring-boot-starter-parent</artifactId></parent>
  <artifactId>billing</artifactId>
  <modules><module>api</module></modules>
  <!-- <dependency><artifactId>commented-out</artifactId></dependency> -->
  <dependencies>
    <dependency>
      <artifactId>postgresql</artifactId>
      <exclusions><exclusion><artifactId>excluded</artifactId></exclusion></exclusions>
    </dependency>
  </dependencies>
</project>
`, { name: 'billing', deps: [['spring-boot-starter-parent', 2, false], ['postgresql', 8, false]], workspaces: ['api'] }],
  ['Package.swift', 'let package = Package(\n  name: "App",\n  dependencies: [\n    .package(url: "https://github.com/vapor/vapor.git", from: "4.0.0"),\n    .package(path: "../Local"),\n    .package(name: "X", url: "git@host:org/repo", .upToNextMajor(from: "1.0")),\n  ]\n)\n',
    { name: 'App', deps: [['Vapor', 4, false], ['repo', 6, false]] }],
  ['setup.py', 'from setuptools import setup\nsetup(name="tool", version="1.0",\n      install_requires=["requests>=2", \'click\'])\n',
    { deps: [['requests', 3, false], ['click', 3, false]] }],
  ['pyproject.toml', '[tool.poetry]\nname = "svc"\n[tool.poetry.group.dev.dependencies]\npython = "^3.11"\npytest = "^8"\n[project]\ndependencies = [\n  "fastapi>=0.110",\n]\n',
    { name: 'svc', deps: [['pytest', 5, false], ['fastapi', 8, false]] }],
  ['Cargo.toml', '[package]\nname = "ledger"\n[target.x86_64.dependencies]\nlibc = "0.2"\n[dev-dependencies]\ntokio = { version = "1" }\n',
    { name: 'ledger', deps: [['libc', 4, false], ['tokio', 6, false]] }],
  ['go.work', 'go 1.22\n\nuse (\n\t./api\n\t./tools\n)\nuse ./cli\n', { workspaces: ['./api', './tools', './cli'] }],
  ['CMakeLists.txt', 'cmake_minimum_required(VERSION 3.25)\nproject(\n  engine\n  LANGUAGES CXX)\n', { name: 'engine' }],
];

test('manifests name their package, dependencies with their lines, and members', () => {
  for (const [name, source, expected] of CASES) {
    const manifest = extractManifest(name, source);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(manifest[key], value, `${name}: ${key}`);
  }
});
