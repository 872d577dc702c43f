import { BrandConfig } from '../../shared/brand';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import { formatCount, reportTarget, skillDescription, skillName, type SkillDetail } from './skillFormat';
import { InstallButton } from './InstallButton';
import { SkillReadme } from './SkillReadme';
import { openExternal } from './skillsService';
import { useSkills } from './skillsStore';

function registrySite(): string {
  try {
    return new URL(BrandConfig.api.pelvaskApiBase).origin;
  } catch {
    return '';
  }
}

interface Props {
  detail: SkillDetail;
  onBack: () => void;
  onInstall: (slug: string) => void;
}

export function SkillDetailView({ detail, onBack, onInstall }: Props) {
  const t = useT();
  const readme = useSkills((s) => s.readme);
  const readmeLoading = useSkills((s) => s.readmeLoading);
  const page = detail.pelvaskUrl || `${registrySite()}/skills/${detail.slug}`;
  const contact = BrandConfig.customerService.email || BrandConfig.website.officialUrl;
  return (
    <div className="sk-detail" data-testid="skill-detail">
      <div className="sk-detail-bar">
        <button type="button" onClick={onBack}>
          ← {t('skills.back')}
        </button>
        <InstallButton slug={detail.slug} onInstall={() => onInstall(detail.slug)} />
      </div>
      <div className="sk-detail-head">
        <h2 className="sk-detail-name">{skillName(detail)}</h2>
        <p className="sk-detail-desc">{skillDescription(detail)}</p>
        <div className="sk-detail-meta">
          {detail.author && <span>by {detail.author}</span>}
          {detail.version && <span>· v{detail.version}</span>}
          <span>·</span>
          {detail.license ? (
            <span>{detail.license}</span>
          ) : (
            <span className="sk-no-license">
              <LineIcon name="warning" size={14} /> {t('skills.no_license')}
            </span>
          )}
          <span>
            · {formatCount(detail.downloadCount)} {t('skills.downloads')}
          </span>
          <button type="button" className="link" onClick={() => void openExternal(page)}>
            Pelvask ↗
          </button>
        </div>
      </div>
      <div className="sk-readme-box">
        {readmeLoading ? <p className="sk-muted">{t('skills.loading_readme')}</p> : <SkillReadme text={readme} />}
      </div>
      <div className="sk-detail-foot">
        <button
          type="button"
          className="link sk-report"
          onClick={() => void openExternal(reportTarget(contact, detail.slug))}
        >
          {t('skills.report')}
        </button>
      </div>
    </div>
  );
}
