// A stand-in for the analysis helper that misbehaves on demand. FAKE_HELPER_MODE picks the
// behaviour; FAKE_HELPER_NODE overrides the runtime version it reports; FAKE_HELPER_RELEASE
// names the file whose appearance lets a held analysis answer; FAKE_HELPER_READY names a file it
// writes once its signal handling is in place. It reads and writes
// synchronously so that every step happens in a fixed order.
import fs from 'node:fs';

const mode = process.env.FAKE_HELPER_MODE ?? 'normal';
const nodeVersion = process.env.FAKE_HELPER_NODE ?? process.version;

function sleep(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

// Waits without reading, but never outlives the test that started it.
const parent = process.ppid;
function waitForever() {
  for (;;) {
    sleep(200);
    if (process.ppid !== parent) process.exit(0);
  }
}

function* requests() {
  const chunk = Buffer.alloc(65536);
  let pending = '';
  for (;;) {
    let count;
    try {
      count = fs.readSync(0, chunk, 0, chunk.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') { sleep(5); continue; }
      return;
    }
    if (count === 0) return;
    pending += chunk.toString('utf8', 0, count);
    for (let end; (end = pending.indexOf('\n')) >= 0;) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line) yield JSON.parse(line);
    }
  }
}

const write = (text) => fs.writeSync(1, text);
const reply = (id, result) => write(JSON.stringify({ protocol: 2, id, ok: true, result }) + '\n');
const helloResult = () => ({ protocol: 2, helperVersion: String(process.pid), node: nodeVersion });
// The smallest graph there is, carrying the analyze parameters back where a test can read them.
const graphFor = (params) => ({
  schemaVersion: 1,
  metadata: {
    workspaceId: params.workspaceId,
    analyzedAt: 'now',
    snapshot: { dirty: false, fingerprint: 'f' },
    supportedLanguages: [],
    languages: [],
    frameworks: [],
    entryPoints: [],
    warnings: [params.root, params.indexPath],
    stats: { files: 0, reparsed: 0, reused: 0, skipped: 0 },
  },
  nodes: [],
  edges: [],
});

function echo(request) {
  const descriptors = fs.readdirSync('/proc/self/fd').map((fd) => {
    try { return fs.readlinkSync(`/proc/self/fd/${fd}`); } catch { return ''; }
  });
  return {
    id: request.id,
    method: request.method,
    params: request.params,
    env: process.env.NODE_ENV ?? null,
    home: process.env.HOME ?? null,
    runtimeDirectory: process.env.XDG_RUNTIME_DIR ?? null,
    cwd: process.cwd(),
    argv: process.argv.slice(1),
    stderr: fs.readlinkSync('/proc/self/fd/2'),
    descriptors,
  };
}

if (mode === 'exit-at-start') process.exit(3);
if (mode === 'ignore-term' || mode === 'stubborn') process.on('SIGTERM', () => {});
if (process.env.FAKE_HELPER_READY) fs.writeFileSync(process.env.FAKE_HELPER_READY, String(process.pid));

const held = [];
for (const request of requests()) {
  if (request.method === 'hello') {
    if (mode === 'mute') continue;
    if (mode === 'close-input') {
      fs.closeSync(0);
      reply(request.id, helloResult());
      waitForever();
    }
    reply(request.id, helloResult());
    if (mode === 'unknown-id') reply(request.id, helloResult());
    continue;
  }
  switch (mode) {
    case 'crash':
      process.exit(1);
    case 'silent':
    case 'ignore-term':
      break;
    case 'unknown-id':
      write('not json\n[1,2]\n{"protocol":2,"ok":true}\n{"id":7}\n');
      write(JSON.stringify({ protocol: 2, id: 'r999', ok: true, result: echo(request) }) + '\n');
      break;
    case 'out-of-order':
      held.push(request);
      if (held.length === 2) for (const r of held.reverse()) reply(r.id, echo(r));
      break;
    case 'exit-after-reply':
      reply(request.id, echo(request));
      process.exit(0);
    case 'flood':
      write('{"id":"' + request.id + '","padding":"' + 'x'.repeat(2 << 20));
      waitForever();
    case 'fail':
      write(JSON.stringify({ protocol: 2, id: request.id, ok: false, error: { code: 'bad', message: 'The folder is gone.' } }) + '\n');
      break;
    case 'graph':
      reply(request.id, { graph: graphFor(request.params) });
      break;
    case 'held-graph':
      // Answers only once the test lets it, so the test decides what happens meanwhile.
      while (!fs.existsSync(process.env.FAKE_HELPER_RELEASE)) {
        sleep(10);
        if (process.ppid !== parent) process.exit(0);
      }
      reply(request.id, { graph: graphFor(request.params) });
      break;
    default:
      reply(request.id, echo(request));
  }
}
// Still there after its input closed, so that only SIGKILL ends it.
if (mode === 'ignore-term') waitForever();
// Not even its parent's end ends it: only what the client arranged for that does. It gives up
// after a minute, so that a failing test does not leave it behind for good.
if (mode === 'stubborn') sleep(60000);
