// The graph's data, asked for as soon as the Graph button is pressed: the server builds it while the
// graph's own chunk (three.js) is still being fetched and parsed, instead of after it. The view takes
// the request once; a view reached another way asks for its own.
import { sidecarGet } from '../api/sidecar';
import type { GraphData } from './scene';

let pending: Promise<GraphData> | null = null;

/** Starts the request unless one is on its way. */
export function prefetchGraph(): void {
  if (pending) return;
  pending = sidecarGet<GraphData>('/graph');
  // The view reports a failure; a request the view never took must not count as unhandled.
  pending.catch(() => undefined);
}

/** The data of the request started last (starting one if none is), once; the next view asks afresh. */
export function takeGraph(): Promise<GraphData> {
  prefetchGraph();
  const mine = pending!;
  pending = null;
  return mine;
}
