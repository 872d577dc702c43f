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

  it('a work folder that does not exist yet adds an error entry', async () => {
    await mountApp({ route: '/config', bridge: world() });
    await waitFor(() => expect((screen.getByLabelText('Vostrelk 工作目录') as HTMLInputElement).value).not.toBe(''));
    fireEvent.click(screen.getAllByText('打开目录')[1]);
    await waitFor(() => expect(useAppStore.getState().logs[0]?.level).toBe('error'));
    expect(useAppStore.getState().logs[0].message).toBe('打开目录失败: 目录不存在');
  });
});
