import * as RD from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { useT } from '../../features/i18n/store';

interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  // A dialog that must be answered (a running install, a security choice) blocks Escape and outside presses.
  dismissible?: boolean;
  // Some dialogs close on Escape but not on a stray click outside.
  closeOnOutside?: boolean;
  showClose?: boolean;
  size?: 's' | 'm' | 'l';
  testId?: string;
  children?: ReactNode;
}

// A press on a toast (opening its 详情) is not a press beside the dialog: the dialog stays.
const onToast = (e: Event) => e.target instanceof Element && e.target.closest('[data-sonner-toaster]') !== null;

export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  footer,
  dismissible = true,
  closeOnOutside = dismissible,
  showClose = dismissible,
  size = 'm',
  testId,
  children,
}: DialogProps) {
  const t = useT();
  return (
    <RD.Root open={open} onOpenChange={onOpenChange}>
      <RD.Portal>
        <RD.Overlay className="ui-backdrop" />
        <RD.Content
          className="ui-dialog"
          data-size={size}
          data-testid={testId}
          aria-describedby={description ? undefined : undefined}
          onEscapeKeyDown={(e) => {
            if (!dismissible) e.preventDefault();
          }}
          onPointerDownOutside={(e) => {
            if (!closeOnOutside || onToast(e)) e.preventDefault();
          }}
          onInteractOutside={(e) => {
            if (!closeOnOutside || onToast(e)) e.preventDefault();
          }}
        >
          <RD.Title className="ui-dialog-title">{title}</RD.Title>
          {description ? (
            <RD.Description className="ui-dialog-desc">{description}</RD.Description>
          ) : (
            <RD.Description className="visually-hidden" />
          )}
          {children}
          {footer && <div className="ui-dialog-footer">{footer}</div>}
          {showClose && (
            <RD.Close className="ui-dialog-close" aria-label={t('common.close')}>
              ×
            </RD.Close>
          )}
        </RD.Content>
      </RD.Portal>
    </RD.Root>
  );
}
