// Text groups still being filled on other branches; the whole-table test skips them until they land.
export const PENDING_TEXT_GROUPS: string[] = [];
