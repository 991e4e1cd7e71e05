// The program's MCP server through the official SDK client.
// Run as: node mcp_sdk_check.mjs PROGRAM running|absent
// with the environment of the program under test (its socket in
// MARQUELINE_SOCKET). "running": a program listens there; "absent": nothing
// does. Exits 0 when every check holds.

import assert from "node:assert/strict";
import { connectMcp, resultText, unorderedMembers } from "./mcp_client.mjs";

const [program, mode] = process.argv.slice(2);
const { client, messages } = await connectMcp(program, { ...process.env });
try {
  assert.deepEqual(client.getServerVersion(), {
    name: "marqueline", title: "Marqueline", version: "0.2.3-beta.5",
  });
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.equal(tools.length, 42);
  assert.ok(names.includes("create_object"));
  for (const absent of ["apply_color", "design", "quit_app", "pages_list", "page_window", "page_status_set", "project_manager_show", "page_rename", "page_delete", "page_move", "page_undo"]) {
    assert.ok(!names.includes(absent), absent);
  }
  // The list as it came over the wire: every member in byte order.
  const wireList = messages.find((m) => m.result && Array.isArray(m.result.tools));
  assert.ok(wireList, "the tool list was not seen on the wire");
  assert.deepEqual(wireList.result.tools.map((t) => t.name), names);
  assert.deepEqual(unorderedMembers(wireList.result.tools), []);

  const result = await client.callTool({ name: "document_get", arguments: {} });
  const text = resultText(result);
  if (mode === "running") {
    assert.equal(result.isError, false, text);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    assert.ok(text.startsWith("{\n    \""), text.slice(0, 40));
    assert.ok(text.endsWith("\n"));
    const doc = JSON.parse(text);
    assert.ok(Array.isArray(doc.objects), Object.keys(doc).join(","));
    assert.deepEqual(unorderedMembers(doc), []);
  } else {
    assert.equal(result.isError, true);
    assert.equal(text, `Marqueline is not running (nothing is listening at ${process.env.MARQUELINE_SOCKET}). Open Marqueline, then try again.`);
    // The server goes on serving after the failed call.
    await client.ping();
  }
  console.log(`mcp sdk check (${mode}): ${tools.length} tools, document_get isError=${result.isError}`);
} finally {
  await client.close();
}
