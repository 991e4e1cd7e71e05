// Evaluates a config file the way a build tool would load it, with a stub
// for every require() and import, and prints its theme as JSON (functions
// as null). The product never runs configs; tests compare its literal
// reader against this.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

let text = readFileSync(process.argv[2], 'utf8');
// Module syntax to plain script: imports become stubs, exports assignments.
text = text
  .replace(/^\s*import\s+type\s+[^;\n]*;?$/gm, '')
  .replace(/^\s*import\s+(\w+)\s+from\s+['"][^'"]*['"];?$/gm, 'const $1 = require();')
  .replace(/export\s+default\s+/, 'module.exports = ')
  .replace(/\}\s*satisfies\s+\w+/, '}')
  .replace(/\}\s*as\s+\w+/, '}');
const module = { exports: {} };
const stub = () => new Proxy({}, { get: () => undefined });
vm.runInNewContext(text, { module, exports: module.exports, require: stub });
const theme = module.exports.theme;
process.stdout.write(JSON.stringify(theme, (k, v) => (typeof v === 'function' || v === undefined ? null : v)));
