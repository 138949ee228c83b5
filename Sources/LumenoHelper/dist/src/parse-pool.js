// Parsing threads for one analysis. Parsing is nearly all of a fresh analysis's time and each
// file's parse stands alone, so the files are spread over a thread per core; what each file
// says comes back as a plain value, and the analysis takes the answers in the order of its
// own list, so the graph does not depend on which thread finished first.
import os from 'node:os';
import { Worker } from 'node:worker_threads';

// What one parsing thread may come to hold: its heap, the WebAssembly memory of tree-sitter
// (which grows to the largest tree built and never shrinks) and the compiled grammars.
export const MEMORY_PER_THREAD = 160 * 1024 * 1024;
// A thread takes a few tenths of a second to load tree-sitter and its first grammar, about
// as long as parsing this much source: a further thread is started only for a larger backlog.
const BACKLOG_PER_THREAD = 512 * 1024;
// Files sent to a thread ahead of the one it is parsing, so that it never waits for the next.
const AHEAD = 1;

// As many threads as this process may run at once (the cores its affinity and its control
// group's quota allow, as far as the runtime can tell), within the share of the analysis's
// memory bound that the threads may take: half of it.
export function poolSize(maxMemoryBytes) {
  const byMemory = Math.floor(maxMemoryBytes / 2 / MEMORY_PER_THREAD);
  return Math.max(1, Math.min(os.availableParallelism(), byMemory));
}

export class ParsePool {
  // deadline: the analysis's, on Date.now's scale.
  constructor(size, deadline) {
    this.size = size;
    this.deadline = deadline;
    this.threads = []; // { worker, tasks: Map id -> task }
    this.queue = []; // tasks not yet sent, in the order they came
    this.backlog = 0; // bytes of the files queued or being parsed
    this.next = 0;
    this.failure = null;
    this.closed = false;
  }

  // job: see readFileFacts (file-work.js). Resolves with its outcome; never rejects.
  run(job) {
    if (this.failure) return Promise.resolve({ failure: this.failure });
    return new Promise((resolve) => {
      this.queue.push({ id: ++this.next, job, resolve });
      this.backlog += job.bytes.byteLength;
      this.dispatch();
    });
  }

  dispatch() {
    while (this.queue.length > 0) {
      let thread = this.threads.find((t) => t.tasks.size === 0);
      if (!thread && this.threads.length < this.size
        && (this.threads.length === 0 || this.backlog > this.threads.length * BACKLOG_PER_THREAD)) thread = this.start();
      thread ??= this.threads.find((t) => t.tasks.size <= AHEAD);
      if (!thread) return;
      const task = this.queue.shift();
      thread.tasks.set(task.id, task);
      const { bytes } = task.job;
      // A buffer of its own moves to the thread without a copy; a slice of a shared one is copied.
      const transfer = bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.byteLength ? [bytes.buffer] : [];
      thread.worker.postMessage({ id: task.id, job: task.job }, transfer);
    }
  }

  start() {
    // A thread's own printing must not reach standard output, which carries the replies.
    const worker = new Worker(new URL('./parse-worker.js', import.meta.url), {
      workerData: { deadline: this.deadline }, stdout: true, stderr: true,
    });
    worker.stdout.resume();
    worker.stderr.resume();
    const thread = { worker, tasks: new Map() };
    worker.on('message', ({ id, outcome }) => {
      const task = thread.tasks.get(id);
      if (!task) return;
      thread.tasks.delete(id);
      this.backlog -= task.job.bytes.byteLength;
      task.resolve(outcome);
      this.dispatch();
    });
    // A thread that dies (out of memory, say) fails the analysis: what it was parsing is lost.
    const lost = (why) => {
      if (this.failure || this.closed) return;
      this.failure = { code: 'internal', message: `The analysis helper failed: a parsing thread stopped (${why}).` };
      for (const t of this.threads) for (const task of t.tasks.values()) task.resolve({ failure: this.failure });
      for (const task of this.queue) task.resolve({ failure: this.failure });
      this.queue = [];
      this.close();
    };
    worker.on('error', (error) => lost(error?.message ?? String(error)));
    worker.on('exit', (status) => lost(`status ${status}`));
    this.threads.push(thread);
    return thread;
  }

  // Ends every thread; what they were doing is no longer wanted.
  close() {
    this.closed = true;
    for (const { worker } of this.threads) worker.terminate();
    this.threads = [];
  }
}

// The same work on the analysis's own thread, with the analysis's own budget: for a caller whose
// clock only that thread can read.
export class InThreadPool {
  constructor(budget) {
    this.budget = budget;
    this.size = 0;
  }

  async run(job) {
    const { readFileFacts } = await import('./file-work.js');
    return readFileFacts(job, this.budget);
  }

  close() {}
}
