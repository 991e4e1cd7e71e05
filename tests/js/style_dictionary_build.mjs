// Builds a design-token file with style-dictionary and prints, as JSON, each
// token's path, inherited type and resolved value (no transforms), the value
// its CSS transforms give, and the CSS variables file it writes.
// Usage: node style_dictionary_build.mjs TOKENS.json OUT_DIR
import { readFileSync } from 'node:fs';
import StyleDictionary from 'style-dictionary';

const [source, outDir] = process.argv.slice(2);
const sd = new StyleDictionary({
  source: [source],
  log: { verbosity: 'silent', warnings: 'disabled' },
  platforms: {
    raw: { transforms: [], files: [] },
    css: {
      transformGroup: 'css',
      buildPath: outDir.endsWith('/') ? outDir : outDir + '/',
      files: [{ destination: 'variables.css', format: 'css/variables' }],
    },
  },
});

function flatten(tree, out) {
  for (const [key, node] of Object.entries(tree)) {
    if (node && typeof node === 'object' && '$value' in node && Array.isArray(node.path)) out.push(node);
    else if (node && typeof node === 'object') flatten(node, out);
  }
  return out;
}

const raw = flatten(await sd.exportPlatform('raw'), []);
const css = new Map(flatten(await sd.exportPlatform('css'), []).map((t) => [t.path.join('/'), t]));
await sd.buildAllPlatforms();
const tokens = raw.map((t) => ({
  path: t.path.join('/'),
  type: t.$type ?? '',
  value: t.$value,
  css_name: css.get(t.path.join('/'))?.name ?? '',
  css_value: String(css.get(t.path.join('/'))?.$value ?? ''),
}));
process.stdout.write(JSON.stringify({ tokens, css: readFileSync(outDir + '/variables.css', 'utf8') }));
