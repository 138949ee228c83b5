// JSON-lines conversation with the client: one request object per input line, one reply per
// request, echoing the request's id. Replies may leave in any order, so a slow "analyze"
// never holds up a "hello".
import { PROTOCOL_VERSION, HELPER_VERSION } from './version.js';

export class HelperFailure extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// A result already written as JSON text, put into its reply as it is.
export class SerializedResult {
  constructor(json) {
    this.json = json;
  }
}

export function successReply(id, result) {
  return { protocol: PROTOCOL_VERSION, id, ok: true, result };
}

export function failureReply(id, code, message) {
  const reply = { protocol: PROTOCOL_VERSION, ok: false, error: { code, message } };
  if (typeof id === 'string') reply.id = id;
  return reply;
}

export function helloResult() {
  return { protocol: PROTOCOL_VERSION, helperVersion: HELPER_VERSION, node: process.version };
}

// Checks one input line and returns either a request to run or the failure reply to send.
export function parseRequest(line) {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return { reply: failureReply(undefined, 'bad_request', 'The request line is not valid JSON.') };
  }
  if (message === null || typeof message !== 'object' || Array.isArray(message)) {
    return { reply: failureReply(undefined, 'bad_request', 'The request line is not a JSON object.') };
  }
  const id = typeof message.id === 'string' ? message.id : undefined;
  if (id === undefined) {
    return { reply: failureReply(undefined, 'bad_request', 'The request has no string "id".') };
  }
  if (message.protocol !== PROTOCOL_VERSION) {
    return {
      reply: failureReply(id, 'protocol_mismatch',
        `The request speaks protocol ${JSON.stringify(message.protocol ?? null)}; this helper speaks ${PROTOCOL_VERSION}.`),
    };
  }
  if (typeof message.method !== 'string') {
    return { reply: failureReply(id, 'bad_request', 'The request has no string "method".') };
  }
  const params = message.params ?? {};
  if (typeof params !== 'object' || Array.isArray(params)) {
    return { reply: failureReply(id, 'bad_request', 'The request\'s "params" is not a JSON object.') };
  }
  return { request: { id, method: message.method, params } };
}

// No request the client sends comes near this; a longer line is refused, never held whole.
export const MAX_REQUEST_LINE = 1024 * 1024;
// Stands in the splitter's output for a line that was longer than the limit.
export const OVERLONG_LINE = Symbol('overlong line');

// Splits a byte stream into lines; the last partial line waits for its line feed. Only the
// bytes of each new chunk are searched, and the bytes of a line that passes the limit are
// dropped as they arrive, so a line without end costs neither time nor memory.
export class LineSplitter {
  constructor(maxLine = MAX_REQUEST_LINE) {
    this.maxLine = maxLine;
    this.parts = [];
    this.length = 0;
    this.overlong = false;
  }

  // Returns the lines that `chunk` (bytes, or text) completed, each a string or OVERLONG_LINE.
  push(chunk) {
    const bytes = typeof chunk === 'string' ? Buffer.from(chunk) : chunk;
    const lines = [];
    let start = 0;
    for (let end; (end = bytes.indexOf(10, start)) >= 0; start = end + 1) {
      this.take(bytes.subarray(start, end));
      const line = this.finish();
      if (line === OVERLONG_LINE || line.trim() !== '') lines.push(line);
    }
    this.take(bytes.subarray(start));
    return lines;
  }

  take(piece) {
    if (this.overlong || piece.length === 0) return;
    if (this.length + piece.length > this.maxLine) {
      this.overlong = true;
      this.parts = [];
      this.length = 0;
      return;
    }
    this.parts.push(piece);
    this.length += piece.length;
  }

  finish() {
    if (this.overlong) {
      this.overlong = false;
      return OVERLONG_LINE;
    }
    const line = Buffer.concat(this.parts, this.length).toString('utf8');
    this.parts = [];
    this.length = 0;
    return line.endsWith('\r') ? line.slice(0, -1) : line;
  }
}

// Serves requests from `input` to `output` until the input ends. `methods` maps a method name
// to an async function of its params.
export function serve({ input, output, methods }) {
  const splitter = new LineSplitter();
  const send = (reply) => {
    if (reply.result instanceof SerializedResult) {
      // The same text JSON.stringify gives for the reply, with the result's text in its place.
      const { result, ...rest } = reply;
      output.write(`${JSON.stringify(rest).slice(0, -1)},"result":${result.json}}\n`);
    } else {
      output.write(JSON.stringify(reply) + '\n');
    }
  };
  const run = async ({ id, method, params }) => {
    const handler = Object.hasOwn(methods, method) ? methods[method] : undefined;
    if (!handler) {
      send(failureReply(id, 'unknown_method', `The helper has no method "${method}".`));
      return;
    }
    try {
      send(successReply(id, await handler(params)));
    } catch (error) {
      if (error instanceof HelperFailure) send(failureReply(id, error.code, error.message));
      else send(failureReply(id, 'internal', `The analysis helper failed: ${error?.message ?? String(error)}`));
    }
  };
  input.on('data', (chunk) => {
    for (const line of splitter.push(chunk)) {
      if (line === OVERLONG_LINE) {
        send(failureReply(undefined, 'bad_request', `The request line is longer than ${MAX_REQUEST_LINE} bytes; it was not read.`));
        continue;
      }
      const parsed = parseRequest(line);
      if (parsed.reply) {
        send(parsed.reply);
        continue;
      }
      run(parsed.request);
    }
  });
  // Requests still running when the input ends are given up: no one is left to read their
  // replies.
  return new Promise((resolve) => {
    input.on('end', resolve);
    input.on('close', resolve);
  });
}
