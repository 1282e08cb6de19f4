import { mount } from 'svelte';
import './app.css';
import AppPanel from './lib/components/AppPanel.svelte';
import ErrorPage from './lib/components/ErrorPage.svelte';
import { markOnce } from './lib/util/launch_marks';

markOnce('script run');

const target = document.getElementById('app')!;
let app;
try {
  app = mount(AppPanel, { target });
} catch (e) {
  console.error('[ossel] start-up failed:', e);
  target.replaceChildren();
  app = mount(ErrorPage, { target, props: { status: 500, message: e instanceof Error ? e.message : String(e) } });
}
markOnce('mounted');
export default app;
