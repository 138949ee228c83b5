// Reading a workspace file safely: never through a symbolic link, never blocking on a FIFO
// or device, never more than a bound. The calls are synchronous: the analysis runs on a thread
// of its own that has nothing else to do meanwhile, and for thousands of small files the round
// trips through the runtime's file-reading threads cost several times the reading itself.
import fs from 'node:fs';
import path from 'node:path';
import { constants } from 'node:fs';

const FLAGS = constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK;

// Where an open file really is, links resolved: the kernel's own record of what was opened.
function openedPath(fd, absPath) {
  try {
    return fs.readlinkSync(`/proc/self/fd/${fd}`);
  } catch {
    return fs.realpathSync(absPath);
  }
}

// Returns the file's bytes, or null when it is not a regular file or is larger than maxBytes.
// O_NOFOLLOW keeps the last part of the path from being a link; with `within` (a folder with its
// links resolved), a file reached through a link in any earlier part that leads out of that
// folder is not read either. What was opened is checked (as /proc records it), not the path
// asked for, so a link swapped in between the check and the read cannot lead elsewhere.
export async function readRegularFile(absPath, maxBytes, within = null) {
  return readRegularFileNow(absPath, maxBytes, within);
}

// The same, on this thread at once; throws as the open does.
export function readRegularFileNow(absPath, maxBytes, within = null) {
  const fd = fs.openSync(absPath, FLAGS);
  try {
    if (within !== null && !isWithin(within, openedPath(fd, absPath))) return null;
    const stat = fs.fstatSync(fd);
    if (!stat.isFile() || stat.size > maxBytes) return null;
    // Not zero-filled (only the bytes read are ever used), and a buffer of its own, which can
    // move to a parsing thread without a copy.
    const buffer = Buffer.allocUnsafeSlow(stat.size);
    let read = 0;
    while (read < stat.size) {
      const bytesRead = fs.readSync(fd, buffer, read, stat.size - read, read);
      if (bytesRead === 0) break;
      read += bytesRead;
    }
    return read === stat.size ? buffer : buffer.subarray(0, read);
  } finally {
    fs.closeSync(fd);
  }
}

// A small text file (an ignore file, a git ref), or null when it is missing, not a regular
// file, larger than maxBytes or reached through a link out of `within`.
export async function readSmallText(absPath, maxBytes, within = null) {
  try {
    return (await readRegularFile(absPath, maxBytes, within))?.toString('utf8') ?? null;
  } catch {
    return null;
  }
}

// Whether the path `target` is the folder `folder` or lies inside it, both already resolved.
export function isWithin(folder, target) {
  return target === folder || target.startsWith(folder.endsWith(path.sep) ? folder : folder + path.sep);
}
