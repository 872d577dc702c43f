// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const channelsCommands = [] as const;
