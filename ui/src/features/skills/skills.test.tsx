import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router-dom';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { Toaster } from '../../shared/Toaster';
import { FakeBridge } from '../../test/fakeBridge';
import { giveElementsBoxes } from '../../test/layoutBoxes';
import { expectFailureToast } from '../../test/peerDetail';
import { seedStores } from '../../test/mountApp';
import { SkillMarket } from './SkillMarket';
import { skillsActions, useSkillsStore } from './skillsStore';

const skill = (slug: string, extra = {}) => ({
  slug,
  displayName: slug.toUpperCase(),
  summary: `${slug} summary`,
  version: '1.0.0',
  downloadCount: 1250,
  author: 'someone',
  ...extra,
});
const page = (...slugs: string[]) => ({ results: slugs.map((s) => skill(s)), nextCursor: null });

function mount(handlers: ConstructorParameters<typeof FakeBridge>[0]) {
  const bridge = new FakeBridge({ is_vostrelk_deployed: () => true, ...handlers });
  setBridgeForTests(bridge);
  seedStores();
  const router = createMemoryRouter(
    [
      { path: '/', element: <SkillMarket /> },
      { path: '/deploy', element: <p>deploy page</p> },
    ],
    { initialEntries: ['/'] },
  );
  render(
    <>
      <RouterProvider router={router} />
      <Toaster />
    </>,
  );
  return { bridge, router };
}

const searches = (b: FakeBridge) => b.called('pelvask_search').map((c) => c.args);
// Toasts are found by their text wherever the toaster draws them.
const toasts = () => screen.queryAllByText(/./).map((e) => e.textContent);
const search = () => screen.getByRole('searchbox');

afterEach(() => vi.useRealTimers());

giveElementsBoxes();

describe('searching', () => {
  test('five quick keys send one search, 400 ms after the last', async () => {
    vi.useFakeTimers();
    const { bridge } = mount({ pelvask_search: () => page('weather') });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(searches(bridge)).toEqual([
      { query: '', limit: 24, options: { sort: 'downloads', highlightedOnly: false, nonSuspiciousOnly: false } },
    ]);
    for (const q of ['w', 'we', 'wea', 'weat', 'weath']) {
      fireEvent.change(search(), { target: { value: q } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(searches(bridge)).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(searches(bridge).map((a) => a.query)).toEqual(['', 'weath']);
  });

  test('a late reply of an older search does not replace the newer results', async () => {
    const pending: Record<string, (v: unknown) => void> = {};
    const { bridge } = mount({
      pelvask_search: (a) => new Promise((r) => (pending[String(a.query)] = r)),
    });
    await waitFor(() => expect(pending['']).toBeDefined());
    pending['']!(page('first'));
    await screen.findByTestId('skill-first');
    act(() => void skillsActions().search('a'));
    act(() => void skillsActions().search('ab'));
    pending['ab']!(page('newer'));
    await screen.findByTestId('skill-newer');
    await act(async () => pending['a']!(page('older')));
    expect(screen.queryByTestId('skill-older')).toBeNull();
    expect(screen.getByTestId('skill-newer')).toBeTruthy();
    expect(searches(bridge).length).toBe(3);
  });

  test('a new sort searches again with the typed query from the first page', async () => {
    const { bridge } = mount({ pelvask_search: () => ({ results: [skill('a')], nextCursor: 'c2' }) });
    await screen.findByTestId('skill-a');
    act(() => useSkillsStore.setState({ query: 'git' }));
    fireEvent.click(screen.getByRole('button', { name: '下载量 ▾' }));
    fireEvent.click(screen.getByRole('menuitemradio', { name: '最近更新' }));
    await waitFor(() => expect(searches(bridge)).toHaveLength(2));
    expect(searches(bridge)[1]).toEqual({
      query: 'git',
      limit: 24,
      options: { sort: 'updatedAt', highlightedOnly: false, nonSuspiciousOnly: false },
    });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  test('more pages are asked for one at a time and appended', async () => {
    let more: (v: unknown) => void = () => undefined;
    const { bridge } = mount({
      pelvask_search: (a) => (a.cursor ? new Promise((r) => (more = r)) : { results: [skill('a')], nextCursor: 'c2' }),
    });
    await screen.findByTestId('skill-a');
    act(() => {
      skillsActions().loadMore();
      skillsActions().loadMore();
    });
    expect(searches(bridge).filter((a) => a.cursor === 'c2')).toHaveLength(1);
    await act(async () => more({ results: [skill('b')] }));
    expect(screen.getByTestId('skill-b')).toBeTruthy();
    expect(useSkillsStore.getState().nextCursor).toBeNull();
  });

  test.each([
    ['', '暂无数据'],
    ['zzz', '未找到匹配的 Skill'],
  ])('nothing found for %j says %s', async (q, text) => {
    mount({ pelvask_search: () => page() });
    await screen.findByText('暂无数据');
    if (q) {
      fireEvent.change(search(), { target: { value: q } });
      await screen.findByText(text);
    }
  });

  test('a failed search says so', async () => {
    mount({ pelvask_search: () => Promise.reject('HTTP 500') });
    await waitFor(() => expect(toasts()).toContain('搜索失败，请稍后重试'));
  });

  // An unreachable registry is not an empty one: the market says it cannot be reached and offers another
  // try, for the first page and for a typed query alike; a try that answers shows the skills.
  test.each([
    ['the first page', ''],
    ['a typed query', 'weather'],
  ])('with the registry unreachable, %s offers 重试 until it answers', async (_, q) => {
    let up = q !== '';
    const { bridge } = mount({
      pelvask_search: () => (up ? page('weather') : Promise.reject('error sending request: connection refused')),
    });
    if (q) {
      await screen.findByTestId('skill-weather');
      up = false;
      fireEvent.change(search(), { target: { value: q } });
    }
    const state = within(await screen.findByTestId('skills-unreachable'));
    expect(state.getByText('无法连接 Skill 市场')).toBeTruthy();
    expect(state.getByText('请检查网络连接后重试')).toBeTruthy();
    expect(screen.queryByText('暂无数据')).toBeNull();
    expect(screen.queryByTestId('skill-weather')).toBeNull();
    up = true;
    fireEvent.click(state.getByRole('button', { name: '重试' }));
    await screen.findByTestId('skill-weather');
    expect(screen.queryByTestId('skills-unreachable')).toBeNull();
    expect(searches(bridge).at(-1)?.query).toBe(q);
  });
});

describe('detail and install', () => {
  const readme = [
    '# Weather',
    '',
    '<script>window.__ran = true</script>',
    '',
    'See [the docs](https://weather.example/docs) and ~~old~~ text.',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
  ].join('\n');

  const handlers = {
    pelvask_search: () => page('weather', 'other'),
    pelvask_get_detail: () => ({
      ...skill('weather'),
      license: null,
      pelvaskUrl: 'https://pelvask.example/skills/weather',
    }),
    pelvask_get_readme: () => readme,
    is_skill_installed: () => false,
  };

  test('the README is rendered without its script, and a link goes to the system browser', async () => {
    const { bridge } = mount(handlers);
    fireEvent.click(await screen.findByTestId('skill-weather'));
    const body = await screen.findByTestId('skill-readme');
    expect(body.querySelector('script')).toBeNull();
    expect(body.textContent).not.toContain('window.__ran');
    expect(body.querySelector('table')).not.toBeNull();
    expect(body.querySelector('del')?.textContent).toBe('old');
    expect(screen.getByText('无需额外申请API密钥，即可快速获取实时天气状况和未来天气预报信息')).toBeTruthy();
    expect(screen.getByText(/未声明 License/)).toBeTruthy();
    const link = within(body).getByRole('link', { name: 'the docs' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.called('plugin:shell.open').map((c) => c.args)).toEqual([{ path: 'https://weather.example/docs' }]);
    fireEvent.click(screen.getByRole('button', { name: '← 返回' }));
    expect(await screen.findByTestId('skill-other')).toBeTruthy();
  });

  test('a failed README load shows its own line', async () => {
    mount({ ...handlers, pelvask_get_readme: () => Promise.reject('404') });
    fireEvent.click(await screen.findByTestId('skill-weather'));
    expect((await screen.findByTestId('skill-readme')).textContent).toBe('SKILL.md 加载失败');
    fireEvent.click(screen.getByRole('button', { name: '← 返回' }));
    await screen.findByTestId('skill-other');
  });

  test('a failed detail keeps the list and says so', async () => {
    mount({ ...handlers, pelvask_get_detail: () => Promise.reject('HTTP 404') });
    fireEvent.click(await screen.findByTestId('skill-weather'));
    await waitFor(() => expect(toasts()).toContain('获取详情失败'));
    expect(screen.queryByTestId('skill-detail')).toBeNull();
    expect(screen.getByTestId('skill-other')).toBeTruthy();
  });

  test('install through the risk dialog: consent first, then the success text', async () => {
    const { bridge } = mount({ ...handlers, install_skill: () => 'download' });
    const card = within(await screen.findByTestId('skill-weather'));
    fireEvent.click(card.getByRole('button', { name: '安装' }));
    const dlg = within(screen.getByTestId('skill-risk-dialog'));
    expect(dlg.getByText(/安装风险提示/)).toBeTruthy();
    const confirm = dlg.getByRole('button', { name: '确认安装' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(dlg.getByRole('checkbox'));
    fireEvent.click(confirm);
    await waitFor(() => expect(toasts()).toContain('Skill 已通过下载安装完成，请重启 Vostrelk 会话以加载'));
    await waitFor(() => expect(toasts()).toContain('正在安装 Skill，请稍候...'));
    expect(bridge.called('install_skill')[0].args).toEqual({ slug: 'weather' });
    expect(card.getByRole('button', { name: '已安装' })).toHaveProperty('disabled', true);
  });

  test.each([
    { clipboard: 'takes the text', copied: true },
    { clipboard: 'is refused, as is the selection copy', copied: false },
  ])('a failed install copies the terminal command when the clipboard $clipboard', async ({ copied }) => {
    const writeText = vi.fn(() => (copied ? Promise.resolve() : Promise.reject(new Error('not allowed'))));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    // The web view's selection copy answers false, without throwing, when it copies nothing.
    const execCommand = vi.fn(() => false);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    mount({ ...handlers, install_skill: () => Promise.reject('cli failed; download failed') });
    fireEvent.click(within(await screen.findByTestId('skill-weather')).getByRole('button', { name: '安装' }));
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: '确认安装' }));
    await expectFailureToast('安装失败：发生了意外错误', 'cli failed; download failed');
    expect(writeText).toHaveBeenCalledWith('vostrelk skills install weather');
    // Nobody is told the command was copied when it was not.
    if (copied) await waitFor(() => expect(toasts()).toContain('安装命令已复制到剪贴板，可在终端手动执行'));
    else {
      await waitFor(() => expect(execCommand).toHaveBeenCalledWith('copy'));
      await new Promise((done) => setTimeout(done, 0));
      expect(toasts()).not.toContain('安装命令已复制到剪贴板，可在终端手动执行');
    }
  });

  test('without a deployed tool the list and details load, but every install button reads 请先部署', async () => {
    const { bridge } = mount({ ...handlers, is_vostrelk_deployed: () => Promise.reject('no') });
    await screen.findByTestId('skill-other');
    expect(screen.getByText('尚未部署 Vostrelk')).toBeTruthy();
    const buttons = () => screen.getAllByRole('button').filter((b) => b.classList.contains('sk-install'));
    await waitFor(() => expect(buttons().map((b) => b.textContent)).toEqual(['请先部署', '请先部署']));
    expect(buttons().every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    fireEvent.click(screen.getByTestId('skill-weather'));
    await screen.findByTestId('skill-readme');
    expect(buttons().map((b) => b.textContent)).toEqual(['请先部署']);
    expect(bridge.called('install_skill')).toEqual([]);
  });
});
