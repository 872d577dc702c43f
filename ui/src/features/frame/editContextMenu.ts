import { readText, StorageKeys } from '../../shared/storage';
import { editMenu as en } from '../i18n/texts/en/edit_menu';
import { editMenu as ja } from '../i18n/texts/ja/edit_menu';
import { editMenu as vi } from '../i18n/texts/vi/edit_menu';
import { editMenu as zhHans } from '../i18n/texts/zh-Hans/edit_menu';
import { editMenu as zhHant } from '../i18n/texts/zh-Hant/edit_menu';
import type { TextGroup } from '../i18n/texts/types';

// The web view's own menu offers reload and inspect; ours offers only editing. Its four words
// are in every language's table at once: the menu follows the stored language even where the
// rest of that language's table is not loaded.
const LABELS: Record<string, TextGroup> = { 'zh-Hans': zhHans, 'zh-Hant': zhHant, en, ja, vi };
const NOT_TEXT = ['button', 'submit', 'reset', 'file', 'image', 'checkbox', 'radio', 'range', 'color', 'hidden'];
const MARGIN = 4;

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLElement;

function editableTarget(t: EventTarget | null): Field | null {
  if (!(t instanceof HTMLElement)) return null;
  if (t instanceof HTMLTextAreaElement) return t;
  if (t instanceof HTMLInputElement) return NOT_TEXT.includes(t.type) ? null : t;
  const editable = t.closest('[contenteditable]');
  return editable instanceof HTMLElement && editable.isContentEditable ? editable : null;
}

function selectedText(f: Field): string {
  if (f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement) {
    try {
      return f.value.slice(f.selectionStart ?? 0, f.selectionEnd ?? 0);
    } catch {
      return '';
    }
  }
  return window.getSelection()?.toString() ?? '';
}

const isLocked = (f: Field) =>
  (f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement) && (f.readOnly || f.disabled);

function insertText(f: Field, text: string) {
  if (f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement)
    f.setRangeText(text, f.selectionStart ?? f.value.length, f.selectionEnd ?? f.value.length, 'end');
  else document.execCommand('insertText', false, text);
  f.dispatchEvent(new Event('input', { bubbles: true }));
}

export function setupEditContextMenu(): () => void {
  const menu = document.createElement('div');
  menu.className = 'edit-context-menu';
  menu.setAttribute('role', 'menu');
  menu.hidden = true;
  document.body.appendChild(menu);
  const hide = () => (menu.hidden = true);

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const field = editableTarget(e.target);
    if (!field) return hide();
    const labels = LABELS[readText(StorageKeys.language) ?? ''] ?? LABELS['zh-Hans'];
    const selection = selectedText(field);
    const locked = isLocked(field);
    const item = (label: string, disabled: boolean, run: () => void) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = label;
      b.disabled = disabled;
      b.addEventListener('click', () => {
        hide();
        run();
      });
      return b;
    };
    const paste = item(String(labels.paste), locked, () => {
      void navigator.clipboard?.readText().then(
        (text) => text && insertText(field, text),
        () => undefined,
      );
    });
    menu.replaceChildren(
      item(String(labels.cut), !selection || locked, () => {
        void navigator.clipboard?.writeText(selection).then(
          () => insertText(field, ''),
          () => undefined,
        );
      }),
      item(
        String(labels.copy),
        !selection,
        () => void navigator.clipboard?.writeText(selection).catch(() => undefined),
      ),
      paste,
      item(String(labels.select_all), false, () => {
        if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) field.select();
        else window.getSelection()?.selectAllChildren(field);
      }),
    );
    if (!locked && navigator.clipboard?.readText) {
      navigator.clipboard.readText().then(
        (text) => (paste.disabled = !text),
        () => (paste.disabled = true),
      );
    }
    menu.hidden = false;
    const { offsetWidth: w, offsetHeight: h } = menu;
    menu.style.left = `${Math.max(MARGIN, Math.min(e.clientX, window.innerWidth - w - MARGIN))}px`;
    menu.style.top = `${Math.max(MARGIN, Math.min(e.clientY, window.innerHeight - h - MARGIN))}px`;
  };
  const onDown = (e: MouseEvent) => {
    if (!menu.contains(e.target as Node)) hide();
  };
  const onKey = (e: KeyboardEvent) => e.key === 'Escape' && hide();

  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('mousedown', onDown);
  document.addEventListener('keydown', onKey);
  window.addEventListener('blur', hide);
  window.addEventListener('resize', hide);
  return () => {
    document.removeEventListener('contextmenu', onContextMenu);
    document.removeEventListener('mousedown', onDown);
    document.removeEventListener('keydown', onKey);
    window.removeEventListener('blur', hide);
    window.removeEventListener('resize', hide);
    menu.remove();
  };
}
