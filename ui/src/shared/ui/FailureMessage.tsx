import type { ReactNode } from 'react';
import { useT } from '../../features/i18n/store';
import { describeFailure } from '../failure';
import { PeerDetail } from './PeerDetail';

interface Props {
  // What failed, in the page's language: "设置保存失败", followed by the cause; or the whole sentence
  // made from the cause when the cause sits inside it ("获取用户信息失败：{error}，请重新登录").
  text?: ReactNode | ((cause: string) => ReactNode);
  // Why, in the page's language; read from `error` when not given.
  cause?: string;
  // The raw text as the back end or the peer gave it: read for a cause, and shown only behind 详情.
  error?: string;
  // The raw text to put behind 详情 when the cause was given.
  detail?: string;
  // Several sources that were each tried, each with its own cause, listed under `text`.
  causes?: { label: string; cause: string }[];
  // The one thing the user can do about it.
  advice?: ReactNode;
  testId?: string;
  className?: string;
  // Passed on as data-tone, for the surfaces that colour by it.
  tone?: string;
}

function sentence(text: Props['text'], cause: string | undefined): ReactNode {
  if (typeof text === 'function') return text(cause ?? '');
  if (text && cause) return `${String(text)}：${cause}`;
  return text ?? cause;
}

// Every failure the user reads has one shape: our sentence first, then the peer's or the system's
// own words behind a closed disclosure.
export function FailureMessage({ text, cause, error, detail, causes, advice, testId, className, tone }: Props) {
  const t = useT();
  const read = cause === undefined && error ? describeFailure(error) : undefined;
  const raw = detail ?? read?.detail ?? (cause !== undefined ? error : undefined);
  return (
    <div className={`ui-failure${className ? ` ${className}` : ''}`} role="alert" data-testid={testId} data-tone={tone}>
      <p className="ui-failure-text">{sentence(text, cause ?? read?.cause)}</p>
      {causes && causes.length > 0 && (
        <ul className="ui-failure-causes">
          {causes.map((c) => (
            <li key={c.label}>
              {c.label}：{c.cause}
            </li>
          ))}
        </ul>
      )}
      {advice && <p className="ui-failure-advice">{advice}</p>}
      <PeerDetail label={t('common.details')} text={raw} testId={testId && `${testId}-detail`} />
    </div>
  );
}
