import { useEffect, useRef } from 'react';
import { useDeploying } from '../frame/deployingStore';
import { dashActions } from './dashboardStore';
import {
  afterDeployment,
  beginPageLife,
  endPageLife,
  openDashboard,
  refreshResources,
  refreshStatus,
} from './gatewayFlows';

const RESOURCES_EVERY_MS = 5000;
const STATUS_EVERY_MS = 10000;

// Renders nothing: the page's life (start, timers, the end of a deployment) lives here.
export function DashboardWatcher() {
  const deploying = useDeploying();
  const was = useRef(deploying);

  useEffect(() => {
    dashActions().reset();
    beginPageLife();
    void openDashboard();
    const res = setInterval(() => void refreshResources(), RESOURCES_EVERY_MS);
    const st = setInterval(() => void refreshStatus(), STATUS_EVERY_MS);
    return () => {
      clearInterval(res);
      clearInterval(st);
      endPageLife();
    };
  }, []);

  useEffect(() => {
    if (was.current && !deploying) void afterDeployment();
    if (!was.current && deploying) dashActions().setGateway('stopped');
    was.current = deploying;
  }, [deploying]);

  return null;
}
