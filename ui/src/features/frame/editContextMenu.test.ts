import { fireEvent, screen } from '@testing-library/dom';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { setupEditContextMenu } from './editContextMenu';

describe('edit context menu', () => {
  let undo: () => void;
  beforeEach(() => {
    undo = setupEditContextMenu();
  });
  afterEach(() => {
    undo();
    document.body.replaceChildren();
    localStorage.clear();
  });

  const items = () =>
    Object.fromEntries(screen.getAllByRole('menuitem').map((b) => [b.textContent, !(b as HTMLButtonElement).disabled]));

  test('a right click on a button shows no menu and the web view menu stays suppressed', () => {
    const b = document.body.appendChild(document.createElement('button'));
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    b.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  test('a read-only input with a selection allows only Copy and Select All', () => {
    const input = document.body.appendChild(document.createElement('input'));
    input.value = 'hello';
    input.readOnly = true;
    input.setSelectionRange(0, 3);
    fireEvent.contextMenu(input, { clientX: 10, clientY: 10 });
    expect(items()).toEqual({ 剪切: false, 复制: true, 粘贴: false, 全选: true });
  });

  test('without a selection Cut and Copy are off; labels follow the stored language; Escape hides', () => {
    localStorage.setItem('vostrelk-language', 'en');
    const area = document.body.appendChild(document.createElement('textarea'));
    fireEvent.contextMenu(area);
    expect(items()).toMatchObject({ Cut: false, Copy: false, 'Select All': true });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
