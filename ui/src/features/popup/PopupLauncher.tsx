import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { useAppStateMachine } from '../app/appStore';
import { checkAndShowPopup } from './popupService';

// Renders nothing: decides once per run, when the device is ready, whether the popup is due.
export function PopupLauncher() {
  const state = useAppStateMachine();
  const navigate = useNavigate();
  useEffect(() => {
    if (state === 'INIT') return;
    void checkAndShowPopup({
      navigate: (path) => navigate(path),
      // The sign-in dialog belongs to the frame; the main window is shown and focused for it.
      openLogin: () => navigate('/dashboard'),
    });
  }, [state, navigate]);
  return null;
}
