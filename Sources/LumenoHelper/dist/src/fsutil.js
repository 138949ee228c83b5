// Reading a workspace file safely: never through a symbolic link, never blocking on a FIFO
// or device, never more than a bound.
import fs from 'node:fs/promises';
import path from 'node:path';
import { constants } from 'node:fs';

const FLAGS = constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK;

// Returns the file's bytes, or null when it is not a regular file or is larger than maxBytes.
export async function readRegularFile(absPath, maxBytes) {
  const handle = await fs.open(absPath, FLAGS);
  try {
    const stat = await handle.stat();
    if (!stat.isFile() || stat.size > maxBytes) return null;
    const buffer = Buffer.alloc(stat.size);
    let read = 0;
    while (read < stat.size) {
      const { bytesRead } = await handle.read(buffer, read, stat.size - read, read);
      if (bytesRead === 0) break;
      read += bytesRead;
    }
    return read === stat.size ? buffer : buffer.subarray(0, read);
  } finally {
    await handle.close();
  }
}

// A small text file (an ignore file, a git ref), or null when it is missing, not a regular
// file or larger than maxBytes.
export async function readSmallText(absPath, maxBytes) {
  try {
    return (await readRegularFile(absPath, maxBytes))?.toString('utf8') ?? null;
  } catch {
    return null;
  }
}

// Whether the path `target` is the folder `folder` or lies inside it, both already resolved.
export function isWithin(folder, target) {
  return target === folder || target.startsWith(folder.endsWith(path.sep) ? folder : folder + path.sep);
}
