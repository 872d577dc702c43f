import { describeFailure, failureKind } from '../../shared/failure';
import { t } from '../i18n/store';
import type { TriedSource } from './deployStore';

export interface RunFailureView {
  text: string;
  cause?: string;
  causes?: { label: string; cause: string }[];
  detail?: string;
  advice: string;
}

const NETWORK_KINDS = new Set([
  'failure.connect',
  'failure.timeout',
  'failure.resolve',
  'failure.cut',
  'failure.not_found',
  'failure.http',
  'failure.checksum',
  'failure.unreadable_reply',
]);

// One piece of advice the user can follow: the most specific trouble of any tried source decides.
export function failureAdvice(raws: string[]): string {
  const kinds = raws.map((raw) => failureKind(raw));
  if (kinds.includes('failure.disk_full')) return t('deploy.failure_advice_disk');
  if (kinds.includes('failure.permission')) return t('deploy.failure_advice_permission');
  if (kinds.some((k) => k && NETWORK_KINDS.has(k))) return t('deploy.failure_advice_network');
  return t('deploy.failure_advice_retry');
}

// The failure dialog's sentence: what failed, each tried source once with its own cause, the raw
// texts behind 详情 and the one thing to do next.
export function runFailureView(failure: string, tries: TriedSource[]): RunFailureView {
  if (tries.length === 0) {
    const f = describeFailure(failure);
    return { text: f.cause, detail: f.detail, advice: failureAdvice([failure]) };
  }
  return {
    text: failure,
    // The source is named already: its own cause is the kind of trouble, when one is known.
    causes: tries.map((x) => {
      const f = describeFailure(x.error);
      return { label: t(x.source), cause: f.kind ?? f.cause };
    }),
    detail: tries.map((x) => `${t(x.source)}: ${x.error}`).join('\n'),
    advice: failureAdvice(tries.map((x) => x.error)),
  };
}
