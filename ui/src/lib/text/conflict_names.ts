// The names sync tools give the conflict copies of a note, beside the note in the same folder.

const FORMS = [
  // Syncthing: Plan.sync-conflict-20260512-142233-ABCDEFG.md
  /^(.+)\.sync-conflict-\d{8}-\d{6}-[A-Za-z0-9]+\.md$/,
  // cloud drives: "Plan (conflicted copy 2026-05-12).md", "Plan (Ann's conflicted copy 2026-05-12).md"
  /^(.+) \((?:[^()]*'s )?conflicted copy[^()]*\)\.md$/,
];

/** The note path a conflict copy belongs to, or null when `path` is no copy's name. */
export function copyOf(path: string): string | null {
  const slash = path.lastIndexOf('/');
  const name = path.slice(slash + 1);
  for (const form of FORMS) {
    const m = form.exec(name);
    if (m) return `${path.slice(0, slash + 1)}${m[1]}.md`;
  }
  return null;
}
