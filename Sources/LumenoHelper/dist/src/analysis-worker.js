// The thread analyses run on (see analysis-thread.js): one message in per request, one out
// with its graph or its failure. The graph leaves as the JSON text of the reply: one string
// crosses to the main thread, which only writes it out.
import { parentPort } from 'node:worker_threads';
import { analyzeRequest } from './analyze.js';
import { HelperFailure } from './protocol.js';

// The helper answers its handshake once this thread can take an analysis.
parentPort.postMessage({ ready: true });

parentPort.on('message', async ({ job, params }) => {
  try {
    parentPort.postMessage({ job, ok: true, json: JSON.stringify(await analyzeRequest(params)) });
  } catch (error) {
    const failure = error instanceof HelperFailure ? error
      : new HelperFailure('internal', `The analysis helper failed: ${error?.message ?? String(error)}`);
    parentPort.postMessage({ job, ok: false, code: failure.code, message: failure.message });
  }
});
