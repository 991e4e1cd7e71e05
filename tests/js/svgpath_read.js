// Reads SVG path data on standard input with the svgpath package and prints
// what it understood as JSON: {"error", "absolute", "segments"}, the
// segments as [command, ...numbers] after conversion to absolute commands.
'use strict';
const svgpath = require('svgpath');

let data = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { data += chunk; });
process.stdin.on('end', () => {
  const parsed = svgpath(data);
  const absolute = parsed.segments.every((s) => s[0] === s[0].toUpperCase());
  const segments = parsed.abs().segments;
  process.stdout.write(JSON.stringify({ error: parsed.err || '', absolute, segments }));
});
