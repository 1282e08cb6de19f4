// Operating-system notifications through the web view, asking for permission the first time.

/** Shows a titled notification when the web view offers them and the user allows it; never throws. */
export async function notifyOs(title: string, body: string): Promise<void> {
  try {
    const N = (globalThis as { Notification?: typeof Notification }).Notification;
    if (!N) return;
    let permission = N.permission;
    if (permission === 'denied') return;
    if (permission !== 'granted') permission = await N.requestPermission();
    if (permission === 'granted') new N(title, { body });
  } catch (e) {
    console.warn('[ossel] notification failed:', e);
  }
}
