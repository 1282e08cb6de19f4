// The graph view against the real server: a canvas with one sphere per note, focus by click,
// double-click on the focused node opens it, and leaving the view frees the scene.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp, serverFetch } from './support.mjs';

const NOTES = {
  'Hub.md': '# Hub\n[[Alpha]] and [[Beta]] and [[Gamma]]\n',
  'Alpha.md': '# Alpha\n[[Beta]]\n',
  'Beta.md': '# Beta\n',
  'Gamma.md': '# Gamma\n[[Hub]]\n',
};

let app, site, server, browser, page;
before(async () => {
  app = await openApp(NOTES);
  ({ site, server, browser, page } = app);
});
after(async () => {
  await app?.close();
});

describe('graph view', () => {
  it('draws the vault as spheres and opens the focused node on double-click', async () => {
    const graph = await (await serverFetch(server.url + '/graph')).json();
    await page.locator('nav button', { hasText: 'Graph' }).click();
    await page.locator('.graph canvas').waitFor();
    const count = await eventually(() => page.evaluate(() => window.__osselGraph?.nodeCount), 10000, 'scene');
    assert.equal(count, graph.nodes.length);
    assert.ok(count >= 4, `nodes: ${count}`);
    assert.equal(await page.locator('.graph .graph-label').count(), count);
    // The canvas shows something other than the clear colour.
    const lit = await page.evaluate(() => {
      const c = document.querySelector('.graph canvas');
      // Render now and copy in the same task, before the drawing buffer is handed to the compositor.
      window.__osselGraph.frame(performance.now());
      const probe = document.createElement('canvas');
      probe.width = c.width;
      probe.height = c.height;
      const ctx = probe.getContext('2d');
      ctx.drawImage(c, 0, 0);
      const px = ctx.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i] + px[i + 1] + px[i + 2] > 60) n++;
      return n;
    });
    assert.ok(lit > 20, `lit pixels: ${lit}`);

    // Double-click with nothing focused does nothing.
    const box = await page.locator('.graph').boundingBox();
    await page.mouse.dblclick(box.x + 3, box.y + box.height - 3);
    assert.equal(await page.evaluate(() => window.__osselGraph.focus), -1);

    // Click the sphere of a node until it is focused (the layout moves until then).
    const target = graph.nodes.findIndex((n) => n.id === 'Alpha');
    await eventually(async () => {
      const p = await page.evaluate((i) => window.__osselGraph.screenPoint(i), target);
      await page.mouse.click(box.x + p.x, box.y + p.y);
      return (await page.evaluate(() => window.__osselGraph.focus)) === target;
    }, 15000, 'focus on Alpha');
    // Wait for the flight to end, then double-click the focused sphere.
    await new Promise((r) => setTimeout(r, 1500));
    const p = await page.evaluate((i) => window.__osselGraph.screenPoint(i), target);
    await page.mouse.dblclick(box.x + p.x, box.y + p.y);
    await eventually(() => page.locator('.note-title').textContent().then((t) => t === 'Alpha'), 8000, 'note opened');
    // Leaving the view (after its exit transition) released the scene and its labels.
    await eventually(() => page.evaluate(() => window.__osselGraph === undefined), 3000, 'scene released');
    assert.equal(await page.locator('.graph-label').count(), 0);
    assert.equal(await page.locator('canvas').count(), 0);
  });
});
