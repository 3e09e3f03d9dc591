// Opens a page in a running headless Chromium and takes two screenshots some time apart, for the
// by-hand check of the live stream:
//   chromium --headless=new --remote-debugging-port=9222 about:blank &
//   node --experimental-websocket bench/stream_screenshots.js 9222 http://127.0.0.1:8080/stream 2000 a.png b.png
const fs = require('fs');
const [port, url, gap, out1, out2] = process.argv.slice(2);
(async () => {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/new?${url}`, {method: 'PUT'})).json();
  const ws = new WebSocket(targets.webSocketDebuggerUrl);
  let id = 0; const pending = new Map();
  ws.onmessage = (e) => { const m = JSON.parse(e.data); if (m.id && pending.has(m.id)) { pending.get(m.id)(m); pending.delete(m.id); } };
  await new Promise(r => ws.onopen = r);
  const call = (method, params = {}) => new Promise(r => { const i = ++id; pending.set(i, r); ws.send(JSON.stringify({id: i, method, params})); });
  await new Promise(r => setTimeout(r, 1500));
  const a = await call('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(out1, Buffer.from(a.result.data, 'base64'));
  await new Promise(r => setTimeout(r, Number(gap)));
  const b = await call('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(out2, Buffer.from(b.result.data, 'base64'));
  ws.close(); process.exit(0);
})().catch(e => { console.error(e); process.exit(1); });
