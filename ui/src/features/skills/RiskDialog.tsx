import { Dialog } from '../../shared/ui';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import { useSkills, useSkillsActions } from './skillsStore';

export function RiskDialog() {
  const t = useT();
  const open = useSkills((s) => s.riskOpen);
  const accepted = useSkills((s) => s.riskAccepted);
  const a = useSkillsActions();
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && a.closeRisk()}
      size="s"
      testId="skill-risk-dialog"
      title={
        <span className="sk-risk-title">
          <LineIcon name="warning" size={20} /> {t('skills.risk_title')}
        </span>
      }
      footer={
        <>
          <button type="button" onClick={a.closeRisk}>
            {t('skills.cancel')}
          </button>
          <button type="button" className="primary" disabled={!accepted} onClick={() => void a.confirmInstall()}>
            {t('skills.confirm_install')}
          </button>
        </>
      }
    >
      <p className="sk-risk-body">{t('skills.risk_body')}</p>
      <label className="sk-risk-accept">
        <input type="checkbox" checked={accepted} onChange={(e) => a.setRiskAccepted(e.target.checked)} />
        {t('skills.risk_accept')}
      </label>
    </Dialog>
  );
}
