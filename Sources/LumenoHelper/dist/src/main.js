#!/usr/bin/env node
// Entry of the workspace-analysis helper: serves "hello" and "analyze" over standard input and
// output until the client closes standard input.
import { serve, helloResult } from './protocol.js';
import { analyzeRequest } from './analyze.js';

// Anything the analysis code prints by accident must not corrupt the reply stream.
console.log = console.info = console.warn = console.debug = (...args) => process.stderr.write(args.join(' ') + '\n');

process.stdout.on('error', () => process.exit(0));

await serve({
  input: process.stdin,
  output: process.stdout,
  methods: {
    hello: async () => helloResult(),
    analyze: async (params) => analyzeRequest(params),
  },
});
// Let the last reply reach the pipe before leaving.
process.stdout.write('', () => process.exit(0));
