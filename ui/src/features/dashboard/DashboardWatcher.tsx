import { useEffect, useRef } from 'react';
import { everyWhileShown } from '../../shared/whileShown';
import { useDeploying } from '../frame/deployingStore';
import { useT } from '../i18n/store';
import { closeChatWhenGatewayStops } from './chatFlows';
import { cliUpgradeActions, useCliPhase } from '../updates/cliUpgradeStore';
import { dashActions, useToolVersion } from './dashboardStore';
import {
  afterDeployment,
  beginPageLife,
  endPageLife,
  openDashboard,
  refreshResources,
  refreshStatus,
  refreshVersion,
} from './gatewayFlows';

const RESOURCES_EVERY_MS = 5000;
const STATUS_EVERY_MS = 10000;

// Renders nothing: the page's life (start, timers, the end of a deployment) lives here.
export function DashboardWatcher() {
  const t = useT();
  const deploying = useDeploying();
  const was = useRef(deploying);

  useEffect(() => {
    dashActions().reset();
    beginPageLife();
    void openDashboard();
    const stopResources = everyWhileShown(() => void refreshResources(), RESOURCES_EVERY_MS);
    const stopStatus = everyWhileShown(() => void refreshStatus(), STATUS_EVERY_MS);
    const unwatchChat = closeChatWhenGatewayStops();
    return () => {
      unwatchChat();
      stopResources();
      stopStatus();
      endPageLife();
    };
  }, []);

  useEffect(() => {
    if (was.current && !deploying) void afterDeployment();
    if (!was.current && deploying) dashActions().setGateway('stopped');
    was.current = deploying;
  }, [deploying]);

  // A known version lets the tool-upgrade store decide whether its offer still stands.
  const version = useToolVersion();
  useEffect(() => {
    if (version && version !== '-' && version !== t('dashboard.not_installed')) void cliUpgradeActions().revalidate();
  }, [version, t]);

  // An upgrade that ended, however: the gateway was started again, on the new version or on
  // the restored old one, so the status read while it was stopped no longer holds.
  const phase = useCliPhase();
  const lastPhase = useRef(phase);
  useEffect(() => {
    const was = lastPhase.current;
    lastPhase.current = phase;
    if (phase !== 'success' && !(was === 'installing' && phase !== 'installing')) return;
    dashActions().set({ userStopped: false });
    void refreshVersion().then(() => refreshStatus());
  }, [phase]);

  return null;
}
