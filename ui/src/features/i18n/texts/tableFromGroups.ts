import type { TextGroup, TextTable } from './types';

// A language's table from its group files: each file is named after its group's key and exports
// that group alone.
export function tableFromGroups(files: Record<string, Record<string, TextGroup>>): TextTable {
  return Object.fromEntries(
    Object.entries(files).map(([path, exports]) => [
      path.replace(/^.*\//, '').replace(/\.ts$/, ''),
      Object.values(exports)[0],
    ]),
  );
}
