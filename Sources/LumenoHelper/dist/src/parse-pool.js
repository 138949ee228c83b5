// Parsing threads for one analysis. Parsing is nearly all of a fresh analysis's time and each
// file's parse stands alone, so the files are spread over a thread per core; what each file
// says comes back as a plain value, and the analysis takes the answers in the order of its
// own list, so the graph does not depend on which thread finished first.
//
// Memory: tree-sitter's WebAssembly memory grows to the largest tree a thread has built and
// never shrinks, and a megabyte of source can build a tree of a few hundred megabytes. So a
// thread that has grown large is ended once it is idle (a new one starts when needed), and a
// file is handed out only while the process, with what the files being parsed may still add,
// stays within the analysis's memory bound; one file is always let through, so the analysis
// goes on, and the analysis stops reading once the bound is passed.
import { EventEmitter } from 'node:events';
import os from 'node:os';
import { Worker } from 'node:worker_threads';
import { runtimeModule } from './treesitter.js';

// What one parsing thread holds in the ordinary run of things: its heap, the WebAssembly
// memory of tree-sitter and the compiled grammars. On the llama.cpp tree each thread added 40
// to 80 MiB to the process, a thread that parsed its largest file (a megabyte of C++, the most
// a file may have) about 55.
export const MEMORY_PER_THREAD = 96 * 1024 * 1024;
// A thread that has come to hold more than this is ended once idle.
const RETIRE_ABOVE = 160 * 1024 * 1024;
// What parsing a file may add to its thread's memory, per byte of source, at worst: a megabyte
// built to be hard to parse (a token or a bracket at a time) grew a thread by up to 340 MiB.
const GROWTH_PER_BYTE = 384;
// A thread takes a few tenths of a second to load tree-sitter and its first grammar, about
// as long as parsing this much source: a further thread is started only for a larger backlog.
const BACKLOG_PER_THREAD = 256 * 1024;
// Files sent to a thread ahead of the one it is parsing, so that it never waits for the next.
const AHEAD = 1;

// As many threads as this process may run at once (the cores its affinity and its control
// group's quota allow, as far as the runtime can tell), within the share of the analysis's
// memory bound that the threads may take: half of it.
export function poolSize(maxMemoryBytes) {
  const byMemory = Math.floor(maxMemoryBytes / 2 / MEMORY_PER_THREAD);
  return Math.max(1, Math.min(os.availableParallelism(), byMemory));
}

// Stands in for a parsing thread when the work stays on the analysis's own thread (size 0): for
// a caller whose clock only that thread can read. Files are read one after another, as there.
class LocalThread extends EventEmitter {
  constructor(budget) {
    super();
    this.budget = budget;
    this.previous = Promise.resolve();
  }

  postMessage({ id, job }) {
    this.previous = this.previous.then(async () => {
      const { readFileFacts } = await import('./file-work.js');
      return readFileFacts(job, this.budget);
    }).catch((error) => ({ failure: { code: 'internal', message: `The analysis helper failed: ${error?.message ?? String(error)}` } }))
      .then((outcome) => this.emit('message', { id, outcome, footprint: 0 }));
  }

  async terminate() {}
}

export class ParsePool {
  // size: threads at most, 0 for the analysis's own thread with `budget`; deadline: the
  // analysis's, on Date.now's scale, for the threads; maxMemoryBytes: the analysis's bound.
  constructor(size, { deadline, budget, maxMemoryBytes = Infinity }) {
    this.size = size;
    this.deadline = deadline;
    this.budget = budget;
    this.maxMemoryBytes = maxMemoryBytes;
    this.threads = []; // { worker, tasks: Map id -> task, footprint, retiring }
    this.queue = []; // tasks not yet sent, the largest file first
    this.backlog = 0; // bytes of the files queued or being parsed
    this.unfinished = 0; // files queued or being parsed
    this.growth = 0; // what the files sent to threads may still add to the process's memory
    this.ending = []; // threads being ended
    this.residentBytes = 0;
    this.residentAt = -Infinity;
    this.next = 0;
    this.failure = null;
    this.closed = false;
    this.room = null; // { bytes, files, resolve }: someone waits for the backlog to shrink
  }

  // job: see readFileFacts (file-work.js). Resolves with its outcome; never rejects.
  run(job) {
    if (this.failure) return Promise.resolve({ failure: this.failure });
    return new Promise((resolve) => {
      const task = { id: ++this.next, job, resolve, growth: job.bytes.byteLength * GROWTH_PER_BYTE };
      this.queue.splice(this.firstNotAbove(task.growth - 1), 0, task); // after those of its size
      this.backlog += job.bytes.byteLength;
      this.unfinished += 1;
      this.dispatch();
    });
  }

  // Starts, ahead of the files, the threads that `bytes` of source to come are worth.
  expect(bytes) {
    const wanted = Math.min(this.size, Math.ceil(bytes / BACKLOG_PER_THREAD));
    while (this.threads.length < wanted && !this.failure) this.start();
  }

  // Resolves once no more than `bytes` and `files` are queued or being parsed.
  roomFor(bytes, files) {
    if (this.failure || (this.backlog <= bytes && this.unfinished <= files)) return Promise.resolve();
    return new Promise((resolve) => { this.room = { bytes, files, resolve }; });
  }

  // The place in the queue of the first task that may add no more than `growth`.
  firstNotAbove(growth) {
    let low = 0;
    let high = this.queue.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.queue[middle].growth > growth) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // The process's resident memory, read again at most every 20 ms: reading it costs more than
  // handing out a file, and it is read for nearly every file.
  resident() {
    const now = performance.now();
    if (now - this.residentAt > 20) {
      this.residentBytes = process.memoryUsage.rss();
      this.residentAt = now;
    }
    return this.residentBytes;
  }

  dispatch() {
    while (this.queue.length > 0) {
      const working = this.threads.filter((t) => !t.retiring);
      let thread = working.find((t) => t.tasks.size === 0);
      if (!thread && this.threads.length < Math.max(this.size, 1)
        && (working.length === 0 || this.backlog > working.length * BACKLOG_PER_THREAD)) thread = this.start();
      thread ??= working.find((t) => t.tasks.size <= AHEAD);
      if (!thread) return;
      // The largest file waiting goes first (a large one started last would keep one thread
      // busy after the others are done), unless what it may add does not fit in the memory
      // left; then the largest that does. The answers are taken in the list's order all the same.
      const left = this.growth === 0 ? Infinity : this.maxMemoryBytes - this.resident() - this.growth;
      const chosen = this.firstNotAbove(left);
      if (chosen === this.queue.length) return;
      const [task] = this.queue.splice(chosen, 1);
      thread.tasks.set(task.id, task);
      this.growth += task.growth;
      const { bytes } = task.job;
      // A buffer of its own moves to the thread without a copy; a slice of a shared one is copied.
      const transfer = this.size > 0 && bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.byteLength ? [bytes.buffer] : [];
      thread.worker.postMessage({ id: task.id, job: task.job }, transfer);
    }
  }

  start() {
    // A thread's own printing must not reach standard output, which carries the replies.
    const worker = this.size === 0 ? new LocalThread(this.budget)
      : new Worker(new URL('./parse-worker.js', import.meta.url), {
        workerData: { deadline: this.deadline, runtime: runtimeModule() }, stdout: true, stderr: true,
      });
    worker.stdout?.resume();
    worker.stderr?.resume();
    const thread = { worker, tasks: new Map(), footprint: 0, retiring: false };
    worker.on('message', ({ id, outcome, footprint }) => {
      const task = thread.tasks.get(id);
      if (!task) return;
      thread.tasks.delete(id);
      this.backlog -= task.job.bytes.byteLength;
      this.unfinished -= 1;
      this.growth -= task.growth;
      thread.footprint = footprint;
      if (footprint > RETIRE_ABOVE) thread.retiring = true;
      if (thread.retiring && thread.tasks.size === 0) this.retire(thread);
      task.resolve(outcome);
      this.dispatch();
      if (this.room && this.backlog <= this.room.bytes && this.unfinished <= this.room.files) {
        this.room.resolve();
        this.room = null;
      }
    });
    // A thread that dies (out of memory, say) fails the analysis: what it was parsing is lost.
    const lost = (why) => {
      if (this.failure || this.closed || thread.ended) return;
      this.failure = { code: 'internal', message: `The analysis helper failed: a parsing thread stopped (${why}).` };
      for (const t of this.threads) for (const task of t.tasks.values()) task.resolve({ failure: this.failure });
      for (const task of this.queue) task.resolve({ failure: this.failure });
      this.queue = [];
      this.room?.resolve();
      this.room = null;
      this.close();
    };
    worker.on('error', (error) => lost(error?.message ?? String(error)));
    worker.on('exit', (status) => lost(`status ${status}`));
    this.threads.push(thread);
    return thread;
  }

  // Ends a thread that has grown large, to give its memory back.
  retire(thread) {
    thread.ended = true;
    this.threads = this.threads.filter((t) => t !== thread);
    this.ending.push(thread.worker.terminate());
  }

  // Ends every thread, whatever it was doing; resolves once they are gone.
  close() {
    this.closed = true;
    const ending = [...this.ending, ...this.threads.map(({ worker }) => worker.terminate())];
    this.threads = [];
    this.ending = [];
    return Promise.all(ending);
  }
}
