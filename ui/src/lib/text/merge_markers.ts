// Merge markers that git (and a copy merge that could not settle a change) leave in a note.

const SIDE = /^(?:<{7}|>{7}|\|{7})(?:[ \t].*)?$/;
const MIDDLE = /^={7}[ \t]*$/;

/** True for a line that is a merge marker: seven "<", "|" or ">" alone or before a space, or exactly seven "=". */
export function isMergeMarker(line: string): boolean {
  const l = line.endsWith('\r') ? line.slice(0, -1) : line;
  return SIDE.test(l) || MIDDLE.test(l);
}

/** True when the text holds a whole unresolved block: a "<<<<<<<" line, then "=======", then ">>>>>>>". */
export function hasMergeMarkers(text: string): boolean {
  let stage = 0;
  for (const raw of text.split('\n')) {
    if (!isMergeMarker(raw)) continue;
    const c = raw[0];
    if (stage === 0 && c === '<') stage = 1;
    else if (stage === 1 && c === '=') stage = 2;
    else if (stage === 2 && c === '>') return true;
  }
  return false;
}
