import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router-dom';
import { RouteError } from './RouteError';

describe('route error view', () => {
  test('a page that failed to render is rendered again by the retry, at the same address', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let broken = true;
    function Flaky() {
      if (broken) throw new Error('数据格式不对');
      return <p>页面内容</p>;
    }
    const router = createMemoryRouter(
      [{ path: '/', errorElement: <RouteError />, children: [{ path: 'x', element: <Flaky /> }] }],
      {
        initialEntries: ['/x?tab=2'],
      },
    );
    render(<RouterProvider router={router} />);
    expect(screen.getByTestId('route-error').textContent).toContain('数据格式不对');
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByTestId('route-error')).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByText('页面内容')).toBeTruthy();
    expect(router.state.location).toMatchObject({ pathname: '/x', search: '?tab=2' });
  });
});
