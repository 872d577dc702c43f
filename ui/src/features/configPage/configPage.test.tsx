import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useAppStore } from '../app/appStore';

function world() {
  return new FakeBridge({
    get_install_path: () => '',
    get_home_dir: () => '/home/u',
    detect_platform: () => ({ os: 'linux', arch: 'x64', os_version: '12' }),
    get_config_gateway_port: () => 19001,
    open_directory: ({ path }) => {
      if (path === '/home/u/.vostrelk') throw '目录不存在';
      return null;
    },
  });
}

describe('configuration page', () => {
  it('reset then save writes the default port and nothing from the free fields', async () => {
    const { bridge } = await mountApp({ route: '/config', bridge: world() });
    await waitFor(() => expect((screen.getByLabelText('服务端口') as HTMLInputElement).value).toBe('19001'));
    expect((screen.getByLabelText('安装路径') as HTMLInputElement).value).toBe('/home/u/revirizirer');
    fireEvent.change(screen.getByLabelText('数据库地址'), { target: { value: 'db:5432' } });
    fireEvent.click(screen.getByText('重置默认'));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('配置已重置为默认值'));
    expect(bridge.called('update_gateway_port')).toHaveLength(0);
    fireEvent.click(screen.getByText('保存配置'));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('配置已保存成功！'));
    expect(bridge.called('update_gateway_port')).toEqual([{ cmd: 'update_gateway_port', args: { port: 18789 } }]);
    expect(bridge.calls.some((c) => JSON.stringify(c.args).includes('db:5432'))).toBe(false);
    expect(useAppStore.getState().logs[0]).toMatchObject({ level: 'success', message: '配置已保存' });
  });

  // As on the console's tab: a new port another program holds is not written, and the field
  // moves to the free one the back end suggests when there is one.
  it.each([
    [19556, '端口 19555 已被其他程序占用，已切换为 19556，请确认后再保存', 19556],
    [19555, '端口 19555 已被其他程序占用，请换一个端口', 19555],
  ])('a taken port is not saved (suggested %i)', async (suggested, notice, after) => {
    const b = world().on('check_port_available', () => ({ available: false, suggested_port: suggested }));
    await mountApp({ route: '/config', bridge: b });
    await waitFor(() => expect((screen.getByLabelText('服务端口') as HTMLInputElement).value).toBe('19001'));
    fireEvent.change(screen.getByLabelText('服务端口'), { target: { value: '19555' } });
    fireEvent.click(screen.getByText('保存配置'));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(notice));
    expect(b.called('check_port_available')[0].args).toEqual({ port: 19555 });
    expect(b.called('update_gateway_port')).toHaveLength(0);
    expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(after);
    expect(useAppStore.getState().logs[0]).toMatchObject({ level: 'warning', message: notice });
  });

  it('a work folder that does not exist yet adds an error entry', async () => {
    await mountApp({ route: '/config', bridge: world() });
    await waitFor(() => expect((screen.getByLabelText('Vostrelk 工作目录') as HTMLInputElement).value).not.toBe(''));
    fireEvent.click(screen.getAllByText('打开目录')[1]);
    await waitFor(() => expect(useAppStore.getState().logs[0]?.level).toBe('error'));
    expect(useAppStore.getState().logs[0].message).toBe('打开目录失败: 目录不存在');
  });
});
