// Analyses run on a thread of their own (which spreads the parsing over threads of its own),
// so that the main thread is always reading standard input: it answers "hello" while a large
// folder is analysed, and it ends the helper the moment its input closes (the client has gone or
// stopped it), even in the middle of one file's work, instead of using every core until that
// work is done.
import { Worker } from 'node:worker_threads';
import { HelperFailure, SerializedResult } from './protocol.js';

export class AnalysisThread {
  constructor() {
    this.worker = null;
    this.waiting = new Map(); // job number -> { resolve, reject }
    this.jobs = 0;
    // Resolves once the thread has loaded its code, or has failed to.
    this.ready = Promise.resolve();
  }

  // Resolves with the "analyze" result, or rejects with a HelperFailure.
  run(params) {
    if (!this.worker) this.start();
    const job = ++this.jobs;
    return new Promise((resolve, reject) => {
      this.waiting.set(job, { resolve, reject });
      this.worker.postMessage({ job, params });
    });
  }

  // Starts the thread ahead of the first request; run() starts it when there is none.
  start() {
    // The thread's own printing must not reach standard output, which carries the replies.
    const worker = new Worker(new URL('./analysis-worker.js', import.meta.url), { stdout: true, stderr: true });
    worker.stdout.resume();
    worker.stderr.resume();
    let loaded;
    this.ready = new Promise((resolve) => { loaded = resolve; });
    worker.on('message', ({ ready, job, ok, json, code, message }) => {
      if (ready) {
        loaded();
        return;
      }
      const waiter = this.waiting.get(job);
      if (!waiter) return;
      this.waiting.delete(job);
      if (ok) waiter.resolve(new SerializedResult(json));
      else waiter.reject(new HelperFailure(code, message));
    });
    // A thread that dies (out of memory, say) fails what it was doing; the next request starts
    // a new one.
    const lost = (why) => {
      loaded();
      if (this.worker !== worker) return;
      this.worker = null;
      for (const { reject } of this.waiting.values()) reject(new HelperFailure('internal', `The analysis helper failed: ${why}`));
      this.waiting.clear();
    };
    worker.on('error', (error) => lost(error?.message ?? String(error)));
    worker.on('exit', (status) => lost(`its analysis stopped (status ${status}).`));
    // An idle thread does not keep the helper alive; standard input does.
    worker.unref();
    this.worker = worker;
  }
}
