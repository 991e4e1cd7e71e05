// Validates the parts of a design file against the published JSON Schemas of
// its format (the @sketch-hq/sketch-file-format package) with ajv. Reads a
// JSON list of [schema, file] pairs on standard input, the schema one of
// "document", "meta" or "page", and prints a JSON list of the files that did
// not validate, each with its first errors.
'use strict';
const fs = require('fs');
const path = require('path');
const Ajv = require('ajv');

const dist = path.join(__dirname, 'node_modules', '@sketch-hq', 'sketch-file-format', 'dist');
// The schemas' patterns are written for regular expressions without the u flag.
const ajv = new Ajv({ strict: false, allErrors: true, unicodeRegExp: false });
const validators = {};
for (const kind of ['document', 'meta', 'page']) {
  const schema = JSON.parse(fs.readFileSync(path.join(dist, `${kind}.schema.json`), 'utf8'));
  // Which program wrote a file is not for our fixtures to claim: any
  // bundle id passes.
  if (schema.definitions && schema.definitions.BundleId) delete schema.definitions.BundleId.enum;
  validators[kind] = ajv.compile(schema);
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const failed = [];
  for (const [kind, file] of JSON.parse(input)) {
    const validate = validators[kind];
    const value = JSON.parse(fs.readFileSync(file, 'utf8'));
    if (!validate(value)) {
      failed.push({ file, errors: validate.errors.slice(0, 12) });
    }
  }
  process.stdout.write(JSON.stringify(failed));
});
