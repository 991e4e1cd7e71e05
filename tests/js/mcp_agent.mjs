// An agent made of the MCP SDK's client: starts `PROGRAM --mcp` with this
// process's environment, then reads one JSON line {"tool", "arguments"} at a
// time on standard input and writes {"isError", "text"} for each on
// standard output. Its first line is {"ready": true}.

import readline from "node:readline";
import { connectMcp, resultText } from "./mcp_client.mjs";

const [program] = process.argv.slice(2);
const { client } = await connectMcp(program, { ...process.env }, { name: "marqueline-scenario" });
process.stdout.write(JSON.stringify({ ready: true }) + "\n");
const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "") continue;
  const { tool, arguments: args } = JSON.parse(line);
  const result = await client.callTool({ name: tool, arguments: args });
  process.stdout.write(JSON.stringify({ isError: result.isError === true, text: resultText(result) }) + "\n");
}
await client.close();
