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
  'Lonely.md': '# Lonely\nno links\n',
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

    // The linked nodes (up to ten) are named without pointing at the graph; the whole vault is shown.
    assert.equal(await page.locator('.graph .graph-label.main').count(), graph.nodes.filter((n) => n.degree > 0).length);
    await eventually(() => page.evaluate(() => [...document.querySelectorAll('.graph .graph-label.main')]
      .some((l) => Number(l.style.opacity) > 0.5)), 5000, 'a main label shown');
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('.graph .graph-label:not(.main)')]
      .every((l) => Number(l.style.opacity) === 0)), true);
    assert.equal(await page.locator('.graph .partial').count(), 0);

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
    // Wait for the camera to stop: its flight over, or the frame loop asleep (a slow machine may
    // still be on the way when input has been idle long enough), then double-click the focused sphere.
    await eventually(() => page.evaluate(() => !window.__osselGraph.inFlight || window.__osselGraph.asleep), 30000,
      'camera at rest');
    const p = await page.evaluate((i) => window.__osselGraph.screenPoint(i), target);
    await page.mouse.dblclick(box.x + p.x, box.y + p.y);
    await eventually(() => page.locator('.note-title').textContent().then((t) => t === 'Alpha'), 8000, 'note opened');
    // Leaving the view (after its exit transition) released the scene and its labels.
    await eventually(() => page.evaluate(() => window.__osselGraph === undefined), 3000, 'scene released');
    assert.equal(await page.locator('.graph-label').count(), 0);
    assert.equal(await page.locator('canvas').count(), 0);
  });

  it('stops its frame loop once nothing moves, and wakes on the pointer', async () => {
    // Count every animation frame callback the page runs, whoever asked for it.
    await page.addInitScript(() => {
      window.__rafCalls = 0;
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => raf((t) => {
        window.__rafCalls++;
        cb(t);
      });
    });
    await page.reload();
    await page.locator('nav button', { hasText: 'Graph' }).click();
    await eventually(() => page.evaluate(() => window.__osselGraph?.frames > 0), 10000, 'first frame');
    // The layout settles and the idle turning ends; then no frame is scheduled any more.
    await eventually(() => page.evaluate(() => window.__osselGraph.asleep), 90000, 'graph at rest');
    const before = await page.evaluate(() => ({ raf: window.__rafCalls, frames: window.__osselGraph.frames }));
    // Thirty frames of doing nothing must not run one of the graph's: the wait counts frames the
    // browser painted, so a slow browser makes it longer, never emptier. Only the test's own
    // thirty callbacks run.
    await page.evaluate(() => new Promise((r) => {
      let left = 30;
      const tick = () => (--left === 0 ? r() : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    }));
    const idle = await page.evaluate(() => ({ raf: window.__rafCalls, frames: window.__osselGraph.frames }));
    assert.deepEqual(idle, { raf: before.raf + 30, frames: before.frames });

    // The pointer over the canvas wakes the loop (hover needs frames), which sleeps again afterwards.
    const box = await page.locator('.graph').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width / 2 + 20, box.y + box.height / 2 + 10);
    await eventually(() => page.evaluate((n) => window.__osselGraph.frames > n, idle.frames), 5000, 'frames after the pointer moved');
    await eventually(() => page.evaluate(() => window.__osselGraph.asleep), 90000, 'graph at rest again');
  });

  it('says when it shows only the most linked part of the vault', async () => {
    for (let i = 0; i < 125; i++) server.write(`N${i}.md`, `# N${i}\n`);
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('nav button', { hasText: 'Graph' }).click();
    await page.locator('.graph .partial').waitFor({ timeout: 10000 });
    assert.equal(await page.locator('.graph .partial').textContent(), '120 of 130 notes — the most linked');
  });
});
