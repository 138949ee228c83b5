// The work on one file whose bytes are new to the index: its manifest and the facts of its
// code. It runs on a parsing thread (parse-worker.js), or on the analysis's own thread when the
// analysis keeps its work there; either way the answer is a plain value that crosses threads.
import { extractManifest } from './manifests.js';
import { extractFile } from './extract/index.js';
import { OutOfTime } from './budget.js';

// job: { rel, language, analyzable, manifest (whether the file is one), bytes }.
// Returns { facts, manifest } (either may be null), { outOfTime: true } when `budget` ran out
// during the work, or { failure: { code, message } } when the analysis must fail.
export async function readFileFacts({ rel, language, analyzable, manifest: isManifest, bytes }, budget) {
  // A parse can take seconds; once the time is up, no more are started.
  if (budget.exhausted()) return { outOfTime: true };
  // Binary content is listed and indexed, never read as text.
  if (bytes.includes(0)) return { facts: null, manifest: null };
  const text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('utf8');
  try {
    const manifest = isManifest ? extractManifest(rel, text, budget) : null;
    let facts = null;
    if (analyzable) {
      try {
        facts = await extractFile(language, rel, text, budget);
      } catch (error) {
        if (error instanceof OutOfTime) throw error;
        return { failure: { code: 'parser_failed', message: `The code parser failed on ${rel}: ${error.message}` } };
      }
    }
    return { facts, manifest };
  } catch (error) {
    if (error instanceof OutOfTime) return { outOfTime: true };
    return { failure: { code: 'internal', message: `The analysis helper failed: ${error?.message ?? String(error)}` } };
  }
}
