// Usage event ids of the skill market.
export const SkillEvent = {
  SKILL_SEARCH: 129,
  SKILL_DETAIL_VIEW: 130,
  SKILL_INSTALL_START: 131,
  SKILL_SEARCH_NO_RESULT: 132,
  SKILL_INSTALL_SUCCESS: 293,
} as const;
