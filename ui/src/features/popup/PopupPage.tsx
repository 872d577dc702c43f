import { useEffect, useMemo, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { EVENTS } from '../../bridge/events';
import { useT } from '../i18n/store';
import { popupWindowApi, fillUrlTemplate } from './popupService';
import { dismissDaysOf, readPopupConfig } from './popupRules';
import './popup.css';

export function PopupPage() {
  const t = useT();
  const { search } = useLocation();
  const config = useMemo(() => readPopupConfig(search ? `#/popup${search}` : window.location.hash), [search]);
  const [loaded, setLoaded] = useState(false);
  const [menu, setMenu] = useState(false);

  useEffect(() => {
    if (config === null) void popupWindowApi.close();
  }, [config]);
  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!(e.target as HTMLElement).closest('.popup-strip, .popup-menu')) setMenu(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [menu]);
  if (config === 'absent' || config === null) return null;

  const close = async () => {
    await popupWindowApi.emit(EVENTS.popupClosed);
    await popupWindowApi.close();
  };
  const dismiss = async (type: 'days' | 'forever') => {
    await popupWindowApi.emit(
      EVENTS.popupDismissed,
      type === 'days' ? { type, dismissDays: dismissDaysOf(config.close_behavior) } : { type },
    );
    await close();
  };
  const click = async () => {
    const a = config.click_action;
    if (a.type === 'url') {
      const target = await fillUrlTemplate(a.target);
      await popupWindowApi.emit(EVENTS.popupClicked, { action: 'url', target });
      try {
        await popupWindowApi.openUrl(target);
      } catch (e) {
        // the opener refused the address: the popup stays for another try
        console.error('[popup] open failed:', e);
        return;
      }
    } else {
      await popupWindowApi.emit(EVENTS.popupClicked, { action: 'app_route', target: a.target });
    }
    await popupWindowApi.close();
  };
  const kind = config.close_behavior.type;

  return (
    <div className="popup-root" data-loaded={loaded} data-testid="popup-page">
      <img
        className="popup-image"
        src={config.image_url}
        alt=""
        draggable={false}
        onLoad={() => {
          setLoaded(true);
          void popupWindowApi.emit(EVENTS.popupShown);
        }}
        onError={() => void popupWindowApi.close()}
        onClick={() => void click()}
      />
      <div
        className="popup-strip"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) void popupWindowApi.startDragging();
        }}
      >
        <button
          type="button"
          className="popup-close"
          aria-label={t('common.close')}
          onClick={() => (kind === 'normal' ? void close() : setMenu((m) => !m))}
        >
          ✕
        </button>
      </div>
      {menu && (
        <div className="popup-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => void close()}>
            {t('common.close')}
          </button>
          {(kind === 'dismiss_days' || kind === 'dismiss_forever') && (
            <button type="button" role="menuitem" onClick={() => void dismiss('days')}>
              {t('popup.dismiss_days', { days: dismissDaysOf(config.close_behavior) })}
            </button>
          )}
          {kind === 'dismiss_forever' && (
            <button type="button" role="menuitem" onClick={() => void dismiss('forever')}>
              {t('popup.dismiss_forever')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
