// The add dialog's road from a filled form to a channel the tool knows.
import { reportEvent, track } from '../analytics/analytics';
import { t } from '../i18n/store';
import { errorText } from '../../bridge/errors';
import { toast } from '../../shared/toast';
import { addFailEvent, addSuccessEvent, ChannelEvent } from './channelEvents';
import { addRoute, channelFlags, channelPluginPlan, type FormValues } from './channelPlans';
import { cliName, type ChannelSchema } from './channelSchemas';
import * as svc from './channelsService';

export type AddPhase = 'idle' | 'installing' | 'adding';

const report = (ids: (number | undefined)[]) => ids.forEach((id) => id !== undefined && reportEvent(id));

// Resolves true when the channel was handed to the tool: the dialog closes and the panel syncs.
export async function addChannelFromForm(
  row: ChannelSchema,
  values: FormValues,
  setPhase: (p: AddPhase) => void,
): Promise<boolean> {
  const channel_id = row.id;
  const act = (action: string, status: 'success' | 'fail', extra: Record<string, unknown> = {}) =>
    track('channel_action', { action, channel_id, status, ...extra });

  const plan = channelPluginPlan(row, await svc.toolVersion(), svc.pluginOverrides());
  if (plan.needInstall && plan.package) {
    setPhase('installing');
    const listed = plan.pluginId ? await svc.pluginListed(plan.pluginId) : false;
    if (!listed) {
      try {
        await svc.installPlugin(plan.package);
        toast.success(t('channels.plugin_installed'));
        reportEvent(ChannelEvent.CHANNEL_PLUGIN_INSTALL_SUCCESS);
        act('plugin_install', 'success');
      } catch (e) {
        const error = errorText(e);
        toast.failure(error, (cause) => t('channels.plugin_install_failed', { error: cause }));
        reportEvent(ChannelEvent.CHANNEL_PLUGIN_INSTALL_FAIL);
        act('plugin_install', 'fail', { error });
        setPhase('idle');
        return false;
      }
    }
    setPhase('idle');
  }

  const route = addRoute(row);
  const name = t(row.nameKey);
  setPhase('adding');
  try {
    if (route === 'login') {
      const pluginId = plan.pluginId ?? row.pluginId;
      if (pluginId) {
        await svc.enablePlugin(pluginId);
        act('plugin_enable', 'success');
      }
      if (row.configWrite) {
        await svc.writeChannelConfig(cliName(row), row.configWrite(values));
        act('config_write', 'success');
      }
      await svc.launchChannelLogin(cliName(row));
      toast.info(t('channels.qr_login_launched'));
    } else {
      if (route === 'config') await svc.writeChannelConfig(row.id, row.configWrite?.(values) ?? {});
      else await svc.addChannel(cliName(row), channelFlags(row, values));
      toast.success(t('channels.added_success', { channel: name }));
    }
    report([ChannelEvent.CHANNEL_ADD_SUCCESS, addSuccessEvent(row.id)]);
    act(route === 'login' ? 'login' : 'add', 'success');
    return true;
  } catch (e) {
    const error = errorText(e);
    toast.failure(error, (cause) =>
      t(route === 'login' ? 'channels.qr_login_failed' : 'channels.added_failed', { error: cause }),
    );
    report([ChannelEvent.CHANNEL_ADD_FAIL, addFailEvent(row.id)]);
    act(route === 'login' ? 'login' : 'add', 'fail', { error });
    return false;
  } finally {
    setPhase('idle');
  }
}
