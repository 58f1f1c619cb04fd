// Drives the official JavaScript client through the operations the application performs, against
// the stand-in whose address and key are given in the environment. It prints one line per step
// ("ok <step> <detail>") and "code?" when it needs the code of the e-mailed link on stdin; any
// failure ends it with "fail <step> <message>" and exit status 1.
import { createClient } from '@supabase/supabase-js';
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';

const url = process.env.STANDIN_URL;
const key = process.env.STANDIN_KEY;
const email = process.env.STANDIN_EMAIL;
const lines = createInterface({ input: process.stdin })[Symbol.asyncIterator]();

const kept = new Map();
const memory = {
  getItem: (k) => (kept.has(k) ? kept.get(k) : null),
  setItem: (k, v) => { kept.set(k, v); },
  removeItem: (k) => { kept.delete(k); },
};
const client = createClient(url, key, {
  auth: { flowType: 'pkce', storage: memory, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
});

let step = 'start';
function check(result, what) {
  if (result.error) throw new Error(`${what}: ${result.error.message ?? JSON.stringify(result.error)}`);
  return result.data;
}
function say(detail) { console.log(`ok ${step} ${detail ?? ''}`); }

try {
  step = 'otp';
  check(await client.auth.signInWithOtp({ email, options: { emailRedirectTo: 'quillnest://auth/callback', shouldCreateUser: true } }), step);
  say();
  console.log('code?');
  const code = (await lines.next()).value.trim();

  step = 'exchange';
  const session = check(await client.auth.exchangeCodeForSession(code), step);
  const uid = session.user.id;
  const firstRefresh = session.session.refresh_token;
  say(uid);

  step = 'read';
  const read = check(await client.rpc('cloud_read', { p_after: 0 }), step);
  const version = (Array.isArray(read) ? read[0] : read).version;
  say(version);

  step = 'read-get';
  const readByGet = check(await client.rpc('cloud_read', { p_after: '0' }, { get: true }), step);
  say((Array.isArray(readByGet) ? readByGet[0] : readByGet).version);

  step = 'write';
  const id = '00000000-0000-4000-8000-00000000abcd';
  const written = check(await client.rpc('cloud_write', {
    p_records: [{ kind: 'note', id, expected_revision: 0, deleted: false, payload: { text: 'from the official client \u0000 with a NUL' } }],
  }), step);
  const records = Array.isArray(written[0]) ? written[0] : written;
  if (records.length !== 1 || records[0].id !== id) throw new Error(`unexpected reply ${JSON.stringify(written)}`);
  say(records[0].revision);

  step = 'upload';
  const bytes = new Uint8Array(3000).map((_, i) => i % 251);
  const path = `${uid}/${createHash('sha256').update(bytes).digest('hex')}`;
  check(await client.storage.from('note-assets').upload(path, new Blob([bytes]), {
    upsert: true, cacheControl: '3600', contentType: 'application/octet-stream',
  }), step);
  say(path);

  step = 'download';
  const blob = check(await client.storage.from('note-assets').download(path), step);
  const back = new Uint8Array(await blob.arrayBuffer());
  if (back.length !== bytes.length || back.some((b, i) => b !== bytes[i])) throw new Error('the bytes differ');
  say(back.length);

  step = 'list';
  const listed = check(await client.storage.from('note-assets').list(uid), step);
  if (!listed.some((entry) => `${uid}/${entry.name}` === path)) throw new Error(`not listed: ${JSON.stringify(listed)}`);
  say(listed.length);

  step = 'refresh';
  const renewed = check(await client.auth.refreshSession(), step);
  if (renewed.session.refresh_token === firstRefresh) throw new Error('the refresh token did not rotate');
  say();

  step = 'signout';
  const signedOut = await client.auth.signOut();
  if (signedOut.error) throw new Error(signedOut.error.message);
  say();

  step = 'revoked';
  const again = await createClient(url, key, { auth: { persistSession: false, autoRefreshToken: false } })
    .auth.refreshSession({ refresh_token: renewed.session.refresh_token });
  if (!again.error) throw new Error('the refresh token still works after sign-out');
  say();
  process.exit(0);
} catch (error) {
  console.log(`fail ${step} ${error.message}`);
  process.exit(1);
}
