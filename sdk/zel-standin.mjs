// The stand-in as an ES module: `import ZelStandin from './zel-standin.mjs'`. The classic
// script beside it does the work and leaves ZelStandin on the global object.
import './zel-standin.js';

const ZelStandin = globalThis.ZelStandin;
export default ZelStandin;
export const install = ZelStandin.install;
export const reset = ZelStandin.reset;
export const uninstall = ZelStandin.uninstall;
