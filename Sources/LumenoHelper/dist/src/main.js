#!/usr/bin/env node
// Entry of the workspace-analysis helper: serves "hello" and "analyze" over standard input and
// output until the client closes standard input, and then ends at once: an analysis still
// running is of no use to a client that has gone.
import { serve, helloResult } from './protocol.js';
import { AnalysisThread } from './analysis-thread.js';

// Anything the analysis code prints by accident must not corrupt the reply stream.
console.log = console.info = console.warn = console.debug = (...args) => process.stderr.write(args.join(' ') + '\n');

process.stdout.on('error', () => process.exit(0));

// The analysis thread starts with the helper, and the handshake is answered once the thread
// has loaded its code, as it was when that code loaded on the main thread: the thread then
// starts while the helper itself does, not once the client's analysis has come.
const analyses = new AnalysisThread();
analyses.start();
let greeting = Promise.resolve();

await serve({
  input: process.stdin,
  output: process.stdout,
  methods: {
    hello: () => {
      greeting = analyses.ready.then(helloResult);
      return greeting;
    },
    analyze: (params) => analyses.run(params),
  },
});
// A handshake still waiting for the thread is answered (within a tenth of a second or so; its
// reply is written in the turn it resolves); nothing else is waited for. Then the last reply
// is let reach the pipe before leaving.
await greeting;
await new Promise((resolve) => setImmediate(resolve));
process.stdout.write('', () => process.exit(0));
