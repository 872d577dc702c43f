import { waitFor } from '@testing-library/react';
import { expect } from 'vitest';

// The peer's own text is inside a closed "详情" disclosure and nowhere else in `area`.
export function expectOnlyBehindDetails(area: HTMLElement, detailTestId: string, peerText: string) {
  const details = area.querySelector<HTMLDetailsElement>(`[data-testid="${detailTestId}"]`);
  expect(details, 'the 详情 disclosure').not.toBeNull();
  expect(details!.open).toBe(false);
  expect(details!.querySelector('summary')?.textContent).toBe('详情');
  expect(details!.querySelector('pre')?.textContent).toBe(peerText);
  const outside = (area.textContent ?? '').replace(details!.textContent ?? '', '');
  expect(outside).not.toContain(peerText);
}

// A failure toast that reads `sentence` and holds `peerText` only behind its closed "详情".
export async function expectFailureToast(sentence: string, peerText: string) {
  const shown = await waitFor(() => {
    const found = [...document.querySelectorAll<HTMLElement>('[data-sonner-toast]')].find(
      (el) => el.querySelector('[data-title]')?.textContent === sentence,
    );
    expect(found, `a toast reading "${sentence}"`).toBeTruthy();
    return found!;
  });
  expectOnlyBehindDetails(shown, 'toast-detail', peerText);
}
