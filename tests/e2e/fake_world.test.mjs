// The fake world reaches the real window: the page sees every service address pointed at the local
// fakes, and a scripted peer answers what the page fetches through the back end.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, startApp, startFakeWorld, waitFor } from './support.mjs';

let home;
let world;
let app;
before(async () => {
  world = await startFakeWorld();
  home = makeHome();
  Object.assign(home.env, world.env);
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  await world?.stop();
  home?.remove();
});

test('the page is given the fake services as data, and nothing that is not set', async () => {
  const services = await app.driver.executeScript('return window.__VK_SERVICES__');
  assert.equal(services.cdnBaseUrl, world.url('cdn', '/'));
  assert.equal(services.memberBaseUrl, world.url('account', '/apiv2'));
  assert.equal(services.tokenBridgeUrl, world.url('bridge'));
  assert.ok(Object.values(services).every((v) => v.startsWith('http://127.0.0.1:')));
});

test('the CDN manifest names the Node.js archive with its digest, fetched through the back end', async () => {
  const r = await app.invoke('fetch_cdn_manifest', { url: world.url('cdn', '/manifest.json') });
  assert.equal(r.ok, true, String(r.value));
  assert.match(JSON.stringify(r.value), /node-v22\.14\.0-darwin-x64\.tar\.gz/);
  assert.match(JSON.stringify(r.value), /[0-9a-f]{64}/);
  const seen = await waitFor('the manifest request', async () => (await world.requests('cdn', '/manifest.json')).length);
  assert.equal(seen, 1);
  await world.route('cdn', '/manifest.json', { status: 503, body: 'down' });
  const down = await app.invoke('fetch_cdn_manifest', { url: world.url('cdn', '/manifest.json') });
  assert.equal(down.ok, false);
});

test('the account service registers a device from its default answer', async () => {
  const r = await app.invoke('get_client_device_id', { pcid: '0123456789ABCDEF0123456789ABCDEF', userToken: null });
  assert.equal(r.ok, true, String(r.value));
  assert.equal(r.value.device_id, 501);
  assert.equal(r.value.member_id, 0);
});

test('the event report answers a bare reply code, so a report is taken, and GA4 an empty 204', async () => {
  for (const endpoint of ['clientinstall', 'clientact', 'clientevent']) {
    const r = await app.invoke('send_event_report', { endpoint, v: '1.5.2.0', a: 701, u: 1111, p: 'PCID', m: 9 });
    assert.deepEqual(r, { ok: true, value: 1 }, endpoint);
  }
  const ga = await app.invoke('send_ga4_event', { measurementId: 'G-TEST', apiSecret: 'secret', payload: '{"events":[]}' });
  assert.deepEqual(ga, { ok: true, value: 204 });
  assert.doesNotMatch(home.log(), /响应解析失败/);
});
