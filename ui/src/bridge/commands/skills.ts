// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
// is_vostrelk_deployed is listed by the deploy feature.
export const skillsCommands = [
  'install_skill',
  'is_skill_installed',
  'pelvask_get_detail',
  'pelvask_get_readme',
  'pelvask_search',
] as const;
