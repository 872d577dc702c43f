import { Card, ProgressBar } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useResources } from './dashboardStore';
import { resourceView } from './format';
import { refreshResources } from './gatewayFlows';

export function ResourcesCard() {
  const t = useT();
  const v = resourceView(useResources());
  return (
    <Card
      title={t('dashboard.system_resources')}
      testId="resources"
      actions={
        <button type="button" onClick={() => void refreshResources()}>
          {t('dashboard.refresh')}
        </button>
      }
    >
      <div className="dash-resources">
        <ProgressBar label={t('dashboard.cpu_usage')} value={v.cpuPercent} detail={v.cpuText} testId="res-cpu" gauge />
        <ProgressBar
          label={t('dashboard.memory_usage')}
          value={v.memoryPercent}
          detail={v.memoryText}
          testId="res-memory"
          gauge
        />
        <ProgressBar
          label={t('dashboard.disk_usage')}
          value={v.diskPercent}
          detail={v.diskText}
          testId="res-disk"
          gauge
        />
      </div>
    </Card>
  );
}
