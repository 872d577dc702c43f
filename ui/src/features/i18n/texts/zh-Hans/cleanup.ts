import type { TextGroup } from '../types';

export const cleanup: TextGroup = {
  done_cleaned: '✅ 清理完成！共清理 {count} 项',
};
