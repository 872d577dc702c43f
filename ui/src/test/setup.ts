import { beforeAll } from 'vitest';
import { loadAllTexts } from '../features/i18n/store';
import { afterFirstFrame } from '../shared/firstFrame';
import { loadAllParts } from '../shared/lazyPart';

// In the application the pages' scripts and texts arrive right after the first frame; tests
// start with everything the test file imports already there and the first frame painted, as a
// user who waited a moment.
beforeAll(() => Promise.all([loadAllTexts(), loadAllParts(), afterFirstFrame()]));
