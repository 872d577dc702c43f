import { configure } from '@testing-library/react';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { loadAllTexts } from '../features/i18n/store';
import { afterFirstFrame } from '../shared/firstFrame';
import { loadAllParts } from '../shared/lazyPart';
import { installConsoleGuard, takeUnexpectedConsoleErrors } from './consoleGuard';

// Every render happens inside act() or a Testing Library wait; React says so when one does not.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

installConsoleGuard();

// A wait ends as soon as what it waits for is there, so a long bound costs a passing test
// nothing; a short one fails a sound test on a busy machine.
configure({ asyncUtilTimeout: 15000 });

// In the application the pages' scripts and texts arrive right after the first frame; tests
// start with everything the test file imports already there and the first frame painted, as a
// user who waited a moment.
beforeAll(() => Promise.all([loadAllTexts(), loadAllParts(), afterFirstFrame()]));

function failOnUnexpected(when: string) {
  const unexpected = takeUnexpectedConsoleErrors();
  if (unexpected.length) throw new Error(`unexpected console errors ${when}:\n${unexpected.join('\n---\n')}`);
}
// Registered first, so it runs after every other clean-up and also sees what an unmount logged.
afterEach(() => failOnUnexpected('during the test'));
afterAll(() => failOnUnexpected('after the last test of the file'));
