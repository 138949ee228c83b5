// Line numbers of offsets in one text. The line starts are found once and each lookup is a
// binary search, so numbering every match of a large file stays linear in its size (counting
// the line feeds before each match again would make it quadratic).
export function lineLocator(source) {
  const starts = [0];
  for (let at = source.indexOf('\n'); at >= 0; at = source.indexOf('\n', at + 1)) starts.push(at + 1);
  // The line (from 1) of offset `index`; a negative offset, "not found", counts as line 1.
  return (index) => {
    if (index < 0) return 1;
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= index) low = middle;
      else high = middle - 1;
    }
    return low + 1;
  };
}
