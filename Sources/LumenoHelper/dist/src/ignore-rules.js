// The patterns of the ignore files, made safe to match. Patterns become backtracking regular
// expressions, so a few wildcards in the wrong places make one test take minutes: repeated
// "**" segments and runs of stars are merged first (they match exactly as one, as git reads
// them), and a pattern still costly enough to stall the analysis is left out and counted. A
// path is tested against every pattern of every ignore file above it in one step the time
// budget cannot interrupt, so the patterns of one analysis share a cost budget as well.
//
// Turning a pattern into its expression costs the square of its length (the matcher's
// rewriting searches the rest of the pattern from every character), so a pattern longer than
// four file names is left out, and the squared lengths of all patterns share a budget of their
// own: one line of a quarter megabyte took minutes and then failed to compile.
import ignore from 'ignore';

// Ways a match can be tried, at most: a "**" segment can take any number of the folders of a
// path (41 at the deepest), each star after the first in a segment any split of a name (255
// bytes at most), and a pattern without a slash is tried at every folder of the path.
const FOLDER_CHOICES = 42;
const NAME_CHOICES = 256;
const MAX_PATTERN_COST = 4_000_000;
const MAX_TOTAL_COST = 20_000_000;
const MAX_PATTERN_LENGTH = 1024;
// Squared characters: the longest patterns 64 times over, or some tens of thousands of the
// lengths real ignore files hold.
const MAX_TOTAL_PREPARATION = 64 * MAX_PATTERN_LENGTH ** 2;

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

// The cost budgets shared by the ignore files of one analysis.
export class IgnoreBudget {
  constructor(total = MAX_TOTAL_COST, preparation = MAX_TOTAL_PREPARATION) {
    this.remaining = total;
    this.preparation = preparation;
  }
}

// Returns { matcher, refused }: the matcher of an ignore file's safe patterns and how many
// patterns were left out.
export function ignoreRules(text, budget) {
  const patterns = [];
  let refused = 0;
  for (const line of text.split(/\r?\n/)) {
    const isRule = !line.startsWith('#') && line.trim() !== '';
    if (line.length > MAX_PATTERN_LENGTH) {
      if (isRule) refused += 1;
      continue;
    }
    const { pattern, cost } = simplifyPattern(line);
    const preparation = isRule ? pattern.length ** 2 : 0;
    if (cost > MAX_PATTERN_COST || cost > budget.remaining || preparation > budget.preparation) {
      refused += 1;
      continue;
    }
    budget.remaining -= cost;
    budget.preparation -= preparation;
    patterns.push(pattern);
  }
  return { matcher: ignore().add(patterns), refused };
}
