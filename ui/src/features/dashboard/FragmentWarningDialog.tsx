import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { answerFragmentDialog } from './chatFlows';
import { useFragmentDialog } from './dashboardStore';

export function FragmentWarningDialog({ canMerge = false }: { canMerge?: boolean }) {
  const t = useT();
  const open = useFragmentDialog();
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && answerFragmentDialog('cancel')}
      title={t('platform.fragment_warning_title')}
      description={t('platform.fragment_warning_body', {})}
      testId="fragment-warning"
      footer={
        <>
          <button type="button" onClick={() => answerFragmentDialog('cancel')}>
            {t('common.cancel')}
          </button>
          {canMerge && (
            <button type="button" onClick={() => answerFragmentDialog('merge')}>
              {t('platform.fragment_merge_entry')}
            </button>
          )}
          <button type="button" className="cta" onClick={() => answerFragmentDialog('continue')}>
            {t('platform.fragment_warning_continue')}
          </button>
        </>
      }
    />
  );
}
