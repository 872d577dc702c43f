// A whole deployment whose health check the user skips while it waits on a gateway that does not
// come up: the run ends, and the step row does not tick a check that never ran.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS,
  captureThemes,
  deployThroughConfig,
  endFakeGateway,
  findElement,
  startApp,
  startDeployWorld,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-faults');
const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const step = (label) => By.xpath(`//ol[contains(@class,'step-row')]/li[.//span[normalize-space()='${label}']]`);

let world;
let home;
let app;
before(async () => {
  let scenario;
  ({ world, home, scenario } = await startDeployWorld());
  // The gateway start answers without starting anything: the check waits, and the user skips it.
  scenario({ 'gateway start': { stdout: 'Started\n' } });
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  endFakeGateway(home);
  await world?.stop();
  home?.remove();
});

test('a skipped health check ends the run without a tick for the check', async () => {
  const find = (what, locator, ms) => findElement(app, what, locator, ms);
  await deployThroughConfig(app, world);
  const panel = await find('the health panel', byTestId('health-panel'), 120000);
  await (await panel.findElement(By.xpath("//button[normalize-space()='跳过']"))).click();
  await find('the success view', byTestId('deploy-success'), 60000);
  assert.equal(await (await find('the health step', step('健康检查'))).getAttribute('data-status'), 'skipped');
  assert.equal(await (await find('the last step', step('完成部署'))).getAttribute('data-status'), 'success');
  await captureThemes(app.driver, path.join(SHOTS, 'health-skipped'));
});
