// An MCP client from the official TypeScript SDK that starts
// `PROGRAM --mcp` over standard input and output. Shared by the tests that
// drive the program the way agent tools do.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

// Starts the server and completes the protocol's handshake. `env` is the
// child's whole environment; what it writes on standard error is shown.
// `messages` collects every message the server sent, as read off the wire
// (the SDK's own checks rebuild the objects it hands out, in its own order).
export async function connectMcp(program, env, { name = "marqueline-tests", args = ["--mcp"] } = {}) {
  const transport = new StdioClientTransport({ command: program, args, env, stderr: "inherit" });
  const client = new Client({ name, version: "1.0.0" });
  const messages = [];
  await client.connect(transport);
  const deliver = transport.onmessage;
  transport.onmessage = (message, extra) => {
    messages.push(message);
    deliver(message, extra);
  };
  return { client, messages };
}

// The text items of a tool result, joined.
export function resultText(result) {
  return result.content.filter((item) => item.type === "text").map((item) => item.text).join("");
}

// Where a value's object members are not in byte order (as the program
// writes them), by JSON path; empty when they all are.
export function unorderedMembers(value, where = "$") {
  const problems = [];
  const todo = [[value, where]];
  while (todo.length > 0) {
    const [v, path] = todo.pop();
    if (Array.isArray(v)) {
      v.forEach((item, i) => todo.push([item, `${path}[${i}]`]));
    } else if (v !== null && typeof v === "object") {
      const keys = Object.keys(v);
      const sorted = [...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
      if (keys.join("\u0000") !== sorted.join("\u0000")) problems.push(path);
      for (const k of keys) todo.push([v[k], `${path}.${k}`]);
    }
  }
  return problems;
}
