// The patterns of the ignore files, made safe to match. Patterns become backtracking regular
// expressions, so a few wildcards in the wrong places make one test take minutes: repeated
// "**" segments and runs of stars are merged first (they match exactly as one, as git reads
// them), and a pattern still costly enough to stall the analysis is left out and counted. A
// path is tested against every pattern of every ignore file above it in one step the time
// budget cannot interrupt, so the patterns of one analysis share a cost budget as well.
import ignore from 'ignore';

// Ways a match can be tried, at most: a "**" segment can take any number of the folders of a
// path (41 at the deepest), each star after the first in a segment any split of a name (255
// bytes at most), and a pattern without a slash is tried at every folder of the path.
const FOLDER_CHOICES = 42;
const NAME_CHOICES = 256;
const MAX_PATTERN_COST = 4_000_000;
const MAX_TOTAL_COST = 20_000_000;

// Splits a pattern into segments of characters; an escaped character stays with its backslash.
function segmentsOf(pattern) {
  const segments = [[]];
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\' && i + 1 < pattern.length) segments.at(-1).push(c + pattern[++i]);
    else if (c === '/') segments.push([]);
    else segments.at(-1).push(c);
  }
  return segments;
}

// Returns { pattern, cost }: the pattern with its wildcards merged, and how many ways a test
// against it can be tried at most.
export function simplifyPattern(line) {
  if (line.startsWith('#') || line.trim() === '') return { pattern: line, cost: 0 };
  const negation = line.startsWith('!') ? '!' : '';
  const segments = segmentsOf(line.slice(negation.length));
  const kept = [];
  let globstars = 0;
  let extraStars = 0;
  for (const characters of segments) {
    const stars = characters.filter((c) => c === '*').length;
    if (stars >= 2 && stars === characters.length) {
      // A segment of stars alone spans any number of folders; several in a row span the same.
      if (kept.at(-1) !== '**') {
        kept.push('**');
        globstars += 1;
      }
      continue;
    }
    const merged = characters.filter((c, k) => c !== '*' || characters[k - 1] !== '*');
    extraStars += Math.max(0, merged.filter((c) => c === '*').length - 1);
    kept.push(merged.join(''));
  }
  const anchored = kept.slice(0, kept.at(-1) === '' ? -1 : undefined).length > 1;
  const cost = (anchored ? 1 : FOLDER_CHOICES) * FOLDER_CHOICES ** globstars * NAME_CHOICES ** extraStars;
  return { pattern: negation + kept.join('/'), cost };
}

// The cost budget shared by the ignore files of one analysis.
export class IgnoreBudget {
  constructor(total = MAX_TOTAL_COST) {
    this.remaining = total;
  }
}

// Returns { matcher, refused }: the matcher of an ignore file's safe patterns and how many
// patterns were left out.
export function ignoreRules(text, budget) {
  const patterns = [];
  let refused = 0;
  for (const line of text.split(/\r?\n/)) {
    const { pattern, cost } = simplifyPattern(line);
    if (cost > MAX_PATTERN_COST || cost > budget.remaining) {
      refused += 1;
      continue;
    }
    budget.remaining -= cost;
    patterns.push(pattern);
  }
  return { matcher: ignore().add(patterns), refused };
}
