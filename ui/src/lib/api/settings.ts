// Settings, local models, the account with the model service, and the user's commands.
import { sidecarGet, sidecarPeek, sidecarPost, sidecarSend } from './sidecar';

export type Settings = {
  provider: 'rivizoz' | 'api' | 'local';
  ollama_url: string;
  local_model: string;
  api_base: string;
  api_key_set: boolean;
  api_model: string;
  rivizoz_email: string;
  rivizoz_signed_in: boolean;
  notes_folder: string;
  attachments_folder: string;
  text_size: number;
  font_family: string;
  theme: 'dark' | 'light';
  checkins: boolean;
  local_model_suggestions: string[];
  api_model_suggestions: string[];
};

/** What POST /settings accepts: the shown fields plus the write-only key. */
export type SettingsChange = Partial<Omit<Settings, 'api_key_set' | 'rivizoz_signed_in'>> & { api_key?: string };

export const getSettings = (): Promise<Settings> => sidecarGet<Settings>('/settings');
export const saveSettings = (change: SettingsChange): Promise<Settings> => sidecarSend<Settings>('POST', '/settings', change);

export type Balance = { balance_cents: number; total_spent_cents: number; total_topped_up_cents: number };
export const getBalance = (): Promise<Balance> => sidecarGet<Balance>('/rivizoz/balance');
export const startCheckout = (): Promise<{ url: string }> => sidecarSend('POST', '/rivizoz/checkout');
export const requestSignIn = (email: string): Promise<{ ok: boolean; email: string }> =>
  sidecarSend('POST', '/rivizoz/request', { email });
/** One look at the sign-in session, without retries: the caller polls. */
export const pollSession = (): Promise<{ ready: boolean; email?: string }> => sidecarSend('POST', '/rivizoz/session');
export const signOut = (): Promise<unknown> => sidecarSend('POST', '/rivizoz/signout');
/** The local model server's models, asked once (a "test connection" must not wait through retries). */
export const localModels = (): Promise<{ ollama_url: string; models: string[] }> => sidecarPeek('/models/local');

export type UserCommand = { name: string; description: string };
export async function listCommands(): Promise<UserCommand[]> {
  const r = await sidecarGet<{ commands: UserCommand[] }>('/commands');
  return Array.isArray(r.commands) ? r.commands : [];
}
