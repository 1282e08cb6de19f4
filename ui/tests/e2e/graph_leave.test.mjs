// Leaving the graph view gives its canvas back at the update that leaves it: the WebGL context is
// lost, the canvas is out of the page and the frame loop has stopped, while the view is still
// sliding out, whether the layout was still moving or at rest.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

// A ring of notes with a hub: enough nodes that the layout keeps moving for a while.
const NOTES = { 'Hub.md': Array.from({ length: 40 }, (_, i) => `[[N${i}]]`).join(' ') + '\n' };
for (let i = 0; i < 40; i++) NOTES[`N${i}.md`] = `# N${i}\n[[N${(i + 1) % 40}]]\n`;

let app, page;
before(async () => {
  app = await openApp(NOTES);
  ({ page } = app);
  // Every context the page makes, so one left behind can be found after the canvas is gone.
  await page.addInitScript(() => {
    window.__contexts = [];
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) {
      const ctx = get.apply(this, args);
      if (ctx && /webgl/.test(String(args[0]))) window.__contexts.push(ctx);
      return ctx;
    };
  });
  await page.reload();
});
after(async () => {
  await app?.close();
});

/** Opens the graph and waits until it has drawn; `atRest` waits further, until its loop sleeps. */
async function openGraph(atRest) {
  await page.locator('nav button', { hasText: 'Graph' }).click();
  await eventually(() => page.evaluate(() => window.__osselGraph?.frames > 0), 30000, 'first frame');
  if (atRest) await eventually(() => page.evaluate(() => window.__osselGraph.asleep), 120000, 'graph at rest');
  else assert.equal(await page.evaluate(() => window.__osselGraph.asleep), false, 'the loop is still running');
}

describe('leaving the graph view', () => {
  for (const c of [
    { name: 'while the layout still moves', atRest: false, leaveBy: 'Calendar' },
    { name: 'once it is at rest', atRest: true, leaveBy: 'Notes' },
  ]) {
    it(`gives the canvas and its context back ${c.name}`, async () => {
      await openGraph(c.atRest);
      // The state as the same task that handles the press leaves it, before the next view's exit
      // animation can end.
      const seen = await page.evaluate((label) => {
        const scene = window.__osselGraph;
        const canvas = document.querySelector('.graph canvas');
        const button = [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === label);
        return new Promise((resolve) => {
          button.click();
          queueMicrotask(() => queueMicrotask(() => resolve({
            graphStillShown: !!document.querySelector('.graph'),
            canvasInPage: canvas.isConnected,
            contextsLive: window.__contexts.filter((gl) => !gl.isContextLost()).length,
            asleep: scene.asleep,
            labels: document.querySelectorAll('.graph-label').length,
            hook: window.__osselGraph !== undefined,
            frames: scene.frames,
          })));
        }).then(async (now) => {
          // No frame of the scene runs after that, across the next animation frames.
          for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
          return { ...now, framesLater: scene.frames };
        });
      }, c.leaveBy);
      assert.deepEqual(seen, {
        graphStillShown: true, // the view is sliding out: it was not its removal that freed the scene
        canvasInPage: false,
        contextsLive: 0,
        asleep: true,
        labels: 0,
        hook: false,
        frames: seen.frames,
        framesLater: seen.frames,
      });
      await page.locator('.graph').waitFor({ state: 'detached' });
    });
  }
});
