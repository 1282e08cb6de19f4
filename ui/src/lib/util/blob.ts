// Reading blobs (pasted, dropped or fetched files) as data URLs and base64.

/** Reads a blob as a data URL; rejects when it cannot be read. */
export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('file could not be read'));
    r.readAsDataURL(blob);
  });
}

/** A blob's bytes as base64, in slices so a large file does not overflow the argument list. */
export async function blobBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}
