// The dashboard against a deployed stand-in tool and its real gateway process, and without a
// deployment: watching, starting, stopping, a port change, the chat window and the pages.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  answersHttp,
  ARTIFACTS,
  captureScreen,
  deployFakeTool,
  freePort,
  makeHome,
  startApp,
  startFakeWorld,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'dashboard');
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

async function textOf(app, id) {
  const els = await app.driver.findElements(byTestId(id));
  return els.length ? els[0].getText() : null;
}
const click = async (app, id) => (await app.driver.findElement(byTestId(id))).click();

async function go(app, hash) {
  await app.driver.executeScript('window.location.hash = arguments[0]', hash);
}

async function shoot(app, name) {
  for (const theme of ['light', 'dark']) {
    await app.driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0] === 'dark')", theme);
    await captureScreen(app.driver, path.join(SHOTS, `${name}-${theme}.png`));
  }
  await app.driver.executeScript("document.documentElement.classList.remove('dark')");
}

// A world of local fakes for every outside service, and a private home pointed at it.
async function startWorld() {
  const world = await startFakeWorld();
  const home = makeHome();
  Object.assign(home.env, world.env);
  // The back end sees only the processes of this home (the gateway among them).
  home.env.VK_PROCESS_SCOPE = home.root;
  return { world, home };
}

function gatewayPid(home) {
  const f = path.join(home.root, 'tool-state', 'gateway.pid');
  return existsSync(f) ? Number(readFileSync(f, 'utf8')) : 0;
}

async function chooseTab(app, tab) {
  await click(app, `tab-${tab}`);
  await waitFor(`the ${tab} tab`, async () => (await app.driver.findElement(By.css('.dash-main')).getAttribute('data-tab')) === tab);
}

describe('with a deployed tool', () => {
  let world;
  let home;
  let app;
  let tool;
  let port;
  before(async () => {
    ({ world, home } = await startWorld());
    // A provider with a key, as the tool reports it, so the chat may open.
    tool = await deployFakeTool(home, {
      port: await freePort(),
      config: { models: { providers: { deepseek: { baseUrl: 'https://api.deepseek.example/v1' } } } },
      scenario: {
        'models list --json': { stdout: JSON.stringify({ models: [{ key: 'deepseek/deepseek-chat', available: true }] }) },
        'models status --json': {
          stdout: JSON.stringify({
            resolvedDefault: 'deepseek/deepseek-chat',
            auth: { providers: [{ provider: 'deepseek', profiles: { count: 1 } }] },
          }),
        },
      },
    });
    port = tool.port;
    // Recommendations: one for the configured provider (left out) and one the tab shows.
    await world.route('config', '/remote-config.json', {
      json: {
        ai_recommendations: [
          { provider_id: 'deepseek', priority: 1 },
          {
            provider_id: 'qwen',
            priority: 2,
            badge: { default: 'New', 'zh-Hans': '限时优惠' },
            badge_color: 'red',
            tagline: { default: 'Free quota', 'zh-Hans': '新用户赠送体验额度' },
          },
        ],
      },
      content_type: 'application/json',
    });
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    await world?.stop();
    const pid = home && gatewayPid(home);
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already ended
      }
    }
    home?.remove();
  });

  test('opening lands on the dashboard, which starts the gateway and shows 运行中 with an uptime', async () => {
    await waitFor('the dashboard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
    await waitFor('the running state', async () => (await textOf(app, 'gateway-state')) === '运行中', 60000);
    assert.ok(await answersHttp(port), 'the gateway answers on its port');
    const uptime = await waitFor('an uptime', async () => {
      const u = await textOf(app, 'uptime');
      return u && u !== '-' && u;
    });
    assert.match(uptime, /^\d+(秒|分钟)$/);
    assert.equal(await textOf(app, 'tool-version'), '2026.1.15');
    assert.match(await textOf(app, 'gateway-pill'), /Vostrelk 运行中/);
    assert.ok(tool.calls().some((c) => c.argv[0] === 'gateway'), 'the tool was asked to run its gateway');
    await waitFor('the resources', async () => !(await textOf(app, 'res-memory')).includes('--'));
    await shoot(app, 'home');
  });

  test('every tab and page renders', async () => {
    await app.driver.executeScript("document.querySelector('[data-testid=resources]').scrollIntoView()");
    await shoot(app, 'home-resources');
    for (const tab of ['aimodel', 'channels', 'skills', 'config', 'help']) {
      await chooseTab(app, tab);
      // The tool reports its configured provider; the tab shows it once read.
      if (tab === 'aimodel') {
        assert.match(await waitFor('the configured model', () => textOf(app, 'configured-model'), 30000), /DeepSeek/);
        const reco = await waitFor('the recommendation', () => textOf(app, 'reco-qwen'), 30000);
        assert.match(reco, /通义千问 \(Qwen Cloud\)/);
        assert.match(reco, /限时优惠/);
        assert.equal(await textOf(app, 'reco-deepseek'), null);
        // Every logo has loaded, none fell back to a letter.
        await waitFor('the logos', () =>
          app.driver.executeScript(
            "const l = [...document.querySelectorAll('.dash-tab img.pv-logo')]; return l.length === 2 && l.every((i) => i.complete && i.naturalWidth > 0)",
          ),
        );
      }
      await shoot(app, `tab-${tab}`);
    }
    await chooseTab(app, 'home');
    for (const page of ['config', 'help']) {
      await go(app, `#/${page}`);
      await waitFor(`the ${page} page`, async () => (await app.driver.findElements(byTestId(`${page}-page`))).length > 0);
      await shoot(app, `page-${page}`);
      if (page === 'config') {
        // The page's port field keeps the set-up's rule too: 0 is no port and cannot be saved.
        const field = await app.driver.findElement(byTestId('cp-port'));
        await field.clear();
        await field.sendKeys('0');
        assert.equal(await waitFor('the port rule', () => textOf(app, 'cp-port-error')), '端口需为 1 到 65535 之间的数字');
        await shoot(app, 'page-config-not-a-port');
      }
    }
  });

  test('the monitor page shows the resources and the running gateway', async () => {
    await go(app, '#/monitor');
    await waitFor('the monitor page', async () => (await app.driver.findElements(byTestId('monitor-page'))).length > 0);
    const st = await app.invoke('check_gateway_status', { vostrelkBin: null });
    assert.equal(st.value?.running, true, JSON.stringify(st));
    await waitFor('the running tile', async () => (await textOf(app, 'mon-running')) === '正常运行', 15000);
    await waitFor('the memory figures', async () => / \/ /.test(await textOf(app, 'mon-memory')));
    const strip = await textOf(app, 'mon-strip');
    assert.match(strip, /运行中/);
    assert.doesNotMatch(strip, /--/);
    assert.match(await textOf(app, 'mon-disk'), /\d+(\.\d+)? [KMGT]?B \/ \d+(\.\d+)? [KMGT]?B/);
    await shoot(app, 'page-monitor');
    await go(app, '#/dashboard');
    await waitFor('the running state', async () => (await textOf(app, 'gateway-state')) === '运行中', 30000);
  });

  test('the chat window opens on the gateway page and a command called from it is refused', async () => {
    // The chat page reports what it can reach to a local collector, having no bridge to report through.
    const reports = [];
    const collector = http.createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end('ok');
      });
    });
    await new Promise((r) => collector.listen(0, '127.0.0.1', r));
    try {
      await click(app, 'open-chat');
      const windows = await waitFor('the chat window', async () => {
        const w = (await app.invoke('plugin:window.get_all_windows')).value;
        return w.includes('chat-window') && w;
      });
      assert.deepEqual([...windows].sort(), ['chat-window', 'main']);
      const report = `http://127.0.0.1:${collector.address().port}/`;
      await waitFor('the chat page report', async () => {
        await app.invoke('automation:eval', {
          label: 'chat-window',
          script: `(async () => {
            const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vk;
            let call = 'no handler';
            if (h) {
              try { call = 'answered: ' + JSON.stringify(await h.postMessage(JSON.stringify({ cmd: 'get_gateway_token', args: {}, id: 1 }))); }
              catch (e) { call = 'refused: ' + String(e); }
            }
            let ipc = 'no bridge';
            if (window.__VK_IPC__) {
              try { ipc = 'answered: ' + JSON.stringify(await window.__VK_IPC__.invoke('get_gateway_token', {})); }
              catch (e) { ipc = 'refused: ' + String(e); }
            }
            fetch(${JSON.stringify(report)}, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ href: location.href, title: document.title, call, ipc }) });
          })()`,
        });
        await new Promise((r) => setTimeout(r, 300));
        return reports.find((x) => x.href.startsWith('http'));
      });
      const r = reports.find((x) => x.href.startsWith('http'));
      assert.match(r.href, new RegExp(`^http://127\\.0\\.0\\.1:${port}/`));
      assert.equal(r.title, 'Vostrelk Gateway');
      assert.equal(r.ipc, 'no bridge');
      assert.doesNotMatch(r.call, /^answered/, r.call);
      await captureScreen(app.driver, path.join(SHOTS, 'chat-window.png'));
      await app.invoke('plugin:window.close', { label: 'chat-window' });
      await waitFor('the chat window to close', async () => (await app.invoke('plugin:window.get_all_windows')).value.length === 1);
    } finally {
      collector.close();
    }
  });

  test('stop closes the chat window, says so, and leaves the gateway stopped for 30 s', async () => {
    const windows = async () => (await app.invoke('plugin:window.get_all_windows')).value;
    await click(app, 'open-chat');
    await waitFor('the chat window', async () => (await windows()).includes('chat-window'));
    await click(app, 'stop');
    await waitFor('the chat window to close', async () => !(await windows()).includes('chat-window'), 30000);
    await waitFor('the word why', async () =>
      (await app.driver.findElement(By.css('body')).getText()).includes('Vostrelk 服务已停止，聊天窗口已关闭'),
    );
    await waitFor('the stopped state', async () => (await textOf(app, 'gateway-state')) === '已停止', 30000);
    await waitFor('the port to close', async () => !(await answersHttp(port)), 15000);
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      assert.equal(await textOf(app, 'gateway-state'), '已停止');
      assert.equal(await answersHttp(port), false, 'nothing started the gateway again');
      await new Promise((r) => setTimeout(r, 2000));
    }
  });

  test('a port change on the configuration tab restarts the gateway on the new port', async () => {
    await click(app, 'start');
    try {
      await waitFor('the running state', async () => (await textOf(app, 'gateway-state')) === '运行中', 90000);
    } catch (e) {
      throw new Error(`${e.message}\n${home.log().split('\n').slice(-40).join('\n')}`);
    }
    const next = await freePort();
    await chooseTab(app, 'config');
    const input = await app.driver.findElement(byTestId('port-input'));
    // A number that is no port is said so and cannot be saved; nothing switches to another port.
    await input.clear();
    await input.sendKeys('99999');
    assert.equal(
      await waitFor('the port rule', () => textOf(app, 'port-input-error')),
      '端口需为 1 到 65535 之间的数字',
    );
    assert.equal(await app.driver.findElement(byTestId('save-config')).isEnabled(), false);
    await shoot(app, 'tab-config-not-a-port');
    await input.clear();
    await input.sendKeys(String(next));
    await click(app, 'save-config');
    const notice = await waitFor('the save notice', () => textOf(app, 'save-notice'), 40000);
    assert.equal(notice, '配置已保存，Gateway 已在新端口重启');
    assert.ok(await answersHttp(next), 'the gateway answers on the new port');
    assert.equal(await answersHttp(port), false, 'and no longer on the old one');
    await shoot(app, 'tab-config-saved');
    await chooseTab(app, 'home');
    assert.equal(await textOf(app, 'gateway-state'), '运行中');
  });

  test('a stop that did not stop is told; a gateway that ends by itself reads Vostrelk 服务意外停止', async () => {
    const file = path.join(home.root, 'tool-state', 'scenario.json');
    const original = JSON.parse(readFileSync(file, 'utf8'));
    // The tool answers that it stopped, and its gateway keeps listening.
    tool.scenario({ ...original, 'gateway stop': { stdout: 'Stopped.\n' } });
    try {
      await click(app, 'stop');
      const notice = await waitFor('the stop failure', () => textOf(app, 'gateway-notice'), 90000);
      assert.match(notice, /^停止 Vostrelk 服务失败: Gateway 仍在监听端口 \d+，服务没有停下/);
      assert.equal(await textOf(app, 'gateway-state'), '运行中');
      await shoot(app, 'stop-did-not-stop');
    } finally {
      tool.scenario(original);
    }
    process.kill(gatewayPid(home), 'SIGKILL');
    await waitFor('the unexpected stop', async () => (await textOf(app, 'gateway-notice')) === 'Vostrelk 服务意外停止', 40000);
    assert.equal(await textOf(app, 'gateway-state'), '已停止');
    await shoot(app, 'gateway-stopped-unexpectedly');
  });

  test('a gateway that ends by itself while another program takes its port also reads Vostrelk 服务意外停止', async () => {
    await click(app, 'start');
    await waitFor('the gateway started again', async () => (await textOf(app, 'gateway-state')) === '运行中', 90000);
    await waitFor('the notice gone with the start', async () => (await textOf(app, 'gateway-notice')) === null);
    // The port the configuration tab saved last.
    const port = JSON.parse(readFileSync(path.join(home.home, '.vostrelk', 'vostrelk.json'), 'utf8')).gateway.port;
    process.kill(gatewayPid(home), 'SIGKILL');
    // A web server showing a page like the gateway's takes the port the moment it is free.
    const page = '<!doctype html><title>Vostrelk Gateway</title><h1>Vostrelk Gateway</h1>';
    const other = spawn(
      process.execPath,
      ['-e', `require('http').createServer((q, s) => s.end(${JSON.stringify(page)})).listen(${port}, '127.0.0.1')`],
      { env: { ...process.env, ...home.env }, stdio: 'ignore' },
    );
    try {
      await waitFor('the other program to listen', () => answersHttp(port));
      try {
        await waitFor('the taken state', async () => (await textOf(app, 'gateway-state')) === '端口被占用', 40000);
      } catch (e) {
        throw new Error(`${e.message} (shown: ${await textOf(app, 'gateway-state')})\n${home.log().slice(-4000)}`);
      }
      assert.equal(await textOf(app, 'gateway-notice'), 'Vostrelk 服务意外停止');
      assert.match(await textOf(app, 'port-taken'), new RegExp(`^端口 ${port} 已被其他程序占用：node \\(PID ${other.pid}\\)`));
      await shoot(app, 'gateway-stopped-port-taken');
    } finally {
      other.kill('SIGKILL');
    }
  });
});

describe('with another program on the gateway port', () => {
  let world;
  let home;
  let app;
  let tool;
  let other;
  before(async () => {
    ({ world, home } = await startWorld());
    tool = await deployFakeTool(home, { port: await freePort() });
    // A server of the user's own folder named after the tool, in this home's process scope so the back end
    // can name it: its command line says "vostrelk", and it is still not the tool's gateway.
    other = spawn(
      process.execPath,
      [
        '-e',
        `require('http').createServer((q, s) => s.end('someone else')).listen(${tool.port}, '127.0.0.1')`,
        '--',
        path.join(home.home, 'projects', 'vostrelk-notes'),
      ],
      { env: { ...process.env, ...home.env }, stdio: 'ignore' },
    );
    await waitFor('the other program to listen', () => answersHttp(tool.port));
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    other?.kill('SIGKILL');
    await world?.stop();
    home?.remove();
  });

  test('the dashboard shows the port as taken, names the program and starts nothing', async () => {
    await waitFor('the dashboard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
    await waitFor('the taken state', async () => (await textOf(app, 'gateway-state')) === '端口被占用', 60000);
    const who = `node (PID ${other.pid})`;
    assert.equal(
      await textOf(app, 'port-taken'),
      `端口 ${tool.port} 已被其他程序占用：${who}。Gateway 无法在此端口运行，请关闭该程序，或更换端口`,
    );
    assert.match(await textOf(app, 'gateway-pill'), /Vostrelk 端口被占用/);
    assert.equal(await textOf(app, 'uptime'), '-');
    const start = await app.invoke('start_gateway', { vostrelkBin: null, silent: true });
    assert.deepEqual(start, { ok: false, value: `port ${tool.port} is held by another program: ${who}` });
    // The tool was asked which process is its gateway, never to start one.
    assert.ok(
      !tool.calls().some((c) => c.argv[0] === 'gateway' && c.argv[1] !== 'status'),
      'the tool was never asked to start its gateway',
    );
    await shoot(app, 'home-port-taken');
    await click(app, 'change-port');
    await waitFor('the config tab', async () => (await app.driver.findElement(By.css('.dash-main')).getAttribute('data-tab')) === 'config');
    assert.ok(await answersHttp(tool.port), 'the other program still runs');
  });
});

describe('without a deployed tool', () => {
  let world;
  let home;
  let app;
  before(async () => {
    ({ world, home } = await startWorld());
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    await world?.stop();
    home?.remove();
  });

  test('the dashboard shows 已停止 and 未安装 and never calls start_gateway', async () => {
    await go(app, '#/dashboard');
    await waitFor('the stopped state', async () => (await textOf(app, 'gateway-state')) === '已停止', 20000);
    await waitFor('the version', async () => (await textOf(app, 'tool-version')) === '未安装');
    assert.match(await textOf(app, 'gateway-pill'), /Vostrelk 已停止/);
    // A start would prepare the tool's configuration (mode, token) and log its start probes.
    await new Promise((r) => setTimeout(r, 4000));
    assert.equal(existsSync(path.join(home.home, '.vostrelk', 'vostrelk.json')), false, 'no start prepared a configuration');
    assert.doesNotMatch(home.log(), /gateway 启动|启动 Vostrelk Gateway|start_gateway/);
    assert.equal(await textOf(app, 'gateway-state'), '已停止');
    await shoot(app, 'home-not-deployed');
  });
});
