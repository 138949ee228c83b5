// The helper's own version and the version of its graph format. The index stores both, so
// an index written by another version is treated as empty rather than trusted.
export const HELPER_VERSION = '1.0.0';
export const PROTOCOL_VERSION = 2;
export const SCHEMA_VERSION = 1;
// Raised whenever what is extracted from a single file changes shape or meaning.
export const EXTRACTOR_VERSION = 1;
