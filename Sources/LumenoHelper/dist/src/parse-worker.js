// A parsing thread of the pool (see parse-pool.js): one message in per file, one out with what
// the file says. The tree-sitter runtime loads as the thread starts, each grammar with the
// first file that needs it, and both are kept for the thread's life.
import { parentPort, workerData } from 'node:worker_threads';
import { readFileFacts } from './file-work.js';
import { WorkBudget } from './budget.js';
import { loadRuntime } from './treesitter.js';

// Every thread parses, so tree-sitter loads now, while the first file is on its way, on the
// runtime module the pool compiled. A failure to load is reported by the first file's parse,
// which waits for the same load.
loadRuntime(workerData.runtime).catch(() => {});

// The analysis's deadline, on Date.now's scale: checked inside each file's work here too.
const budget = new WorkBudget(workerData.deadline);

// The pool may send the next file before this one is done; files are read one after another.
let previous = Promise.resolve();
parentPort.on('message', ({ id, job }) => {
  previous = previous.then(() => readFileFacts(job, budget))
    .catch((error) => ({ failure: { code: 'internal', message: `The analysis helper failed: ${error?.message ?? String(error)}` } }))
    // With what the thread now holds, so that the pool can end it if it has grown large.
    .then((outcome) => {
      const { heapTotal, external } = process.memoryUsage();
      parentPort.postMessage({ id, outcome, footprint: heapTotal + external });
    });
});
