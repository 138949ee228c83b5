#!/usr/bin/env node
// Entry of the workspace-analysis helper: serves "hello" and "analyze" over standard input and
// output until the client closes standard input, and then ends at once: an analysis still
// running is of no use to a client that has gone.
import { serve, helloResult } from './protocol.js';
import { AnalysisThread } from './analysis-thread.js';

// Anything the analysis code prints by accident must not corrupt the reply stream.
console.log = console.info = console.warn = console.debug = (...args) => process.stderr.write(args.join(' ') + '\n');

process.stdout.on('error', () => process.exit(0));

const analyses = new AnalysisThread();
// The client's first request is the handshake and its next an analysis: the thread loads its
// code meanwhile, instead of after the analysis is asked for.
analyses.start();

await serve({
  input: process.stdin,
  output: process.stdout,
  methods: {
    hello: async () => helloResult(),
    analyze: (params) => analyses.run(params),
  },
});
// Let the last reply reach the pipe before leaving.
process.stdout.write('', () => process.exit(0));
