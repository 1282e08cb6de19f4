// The one way the page talks to the desktop shell. Another platform gets another adapter here.

/** Shown when the interface is loaded outside the desktop program's window. */
export const OUTSIDE_SHELL_TEXT =
  'ossel must run inside its desktop window: open the ossel-next program instead of loading this page in a browser';

type Bridge = { postMessage(msg: { cmd: string; args: Record<string, unknown> }): Promise<unknown> };

function bridge(): Bridge | null {
  const w = globalThis as unknown as { webkit?: { messageHandlers?: { bridge?: Bridge } } };
  return w.webkit?.messageHandlers?.bridge ?? null;
}

/** Sends one command to the shell; rejects with an Error when the shell refuses or is absent. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(OUTSIDE_SHELL_TEXT);
  try {
    return (await b.postMessage({ cmd, args })) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

/** Opens an address with the system's handler; failures are logged only. */
export async function openUrl(url: string): Promise<void> {
  try {
    await invoke('open_url', { url });
  } catch (e) {
    console.warn('[ossel] open url failed:', url, e);
  }
}

/** Shows a file or folder in the system file manager; failures are logged only. */
export async function revealPath(path: string): Promise<void> {
  try {
    await invoke('reveal_path', { path });
  } catch (e) {
    console.warn('[ossel] reveal failed:', path, e);
  }
}

/** Asks for a window size; the shell may refuse, which is fine. */
export async function requestWindowSize(width: number, height: number): Promise<void> {
  try {
    await invoke('set_window_size', { width, height });
  } catch {
    // the shell refuses resizes by design
  }
}

/** Joins the vault folder and a vault path the way the file manager expects. */
export function joinVault(vault: string, rel: string): string {
  return vault.endsWith('/') || vault.endsWith('\\') ? vault + rel : `${vault}/${rel}`;
}
