// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const popupCommands = ['fetch_popup_config', 'get_cached_pcid', 'generate_pcid', 'detect_platform'] as const;
