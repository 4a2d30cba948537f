// The R2 view's pure rules: folders from key prefixes, names, what previews,
// and the walks behind folder upload and folder deletion.

export interface R2Object {
  key: string;
  size: number;
  lastModified?: string;
}

export interface R2ListResult {
  objects: R2Object[];
  delimitedPrefixes: string[];
  truncated: boolean;
  cursor?: string;
}

export interface R2Item {
  key: string;
  size: number;
  lastModified: string;
  folder: boolean;
}

export const pathPrefix = (path: string[]) => (path.length === 0 ? "" : `${path.join("/")}/`);

// What one listing asks for: the folder (plus the filter as typed), and no
// delimiter when a filter searches every level below.
export function listingArgs(path: string[], filter: string, subfolders: boolean) {
  const base = pathPrefix(path);
  const filtered = filter.trim() !== "";
  const prefix = filtered ? base + filter : base;
  return { prefix: prefix === "" ? undefined : prefix, delimiter: filtered && subfolders ? undefined : "/" };
}

// A page's folders, then its files; folder markers ("a/") are not files.
export function pageItems(page: R2ListResult): R2Item[] {
  const folders = page.delimitedPrefixes.map((key) => ({ key, size: 0, lastModified: "", folder: true }));
  const files = page.objects
    .filter((o) => !o.key.endsWith("/"))
    .map((o) => ({ key: o.key, size: o.size, lastModified: o.lastModified ?? "", folder: false }));
  return [...folders, ...files];
}

export const lastSegment = (key: string) => {
  const parts = key.split("/");
  return parts[parts.length - 1] || key;
};

// A folder (its key ends in "/") is named by its whole key.
export const deleteDescription = (key: string) =>
  `This will permanently delete "${lastSegment(key)}". This action cannot be undone.`;

export function displayName(item: R2Item, prefix: string, searchingBelow: boolean): string {
  const key = item.folder ? item.key.replace(/\/$/, "") : item.key;
  if (searchingBelow && key.startsWith(prefix)) return key.slice(prefix.length);
  return lastSegment(key);
}

const extension = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg"]);
const TEXT_ICON = new Set(["txt", "md", "json", "xml", "csv"]);
// What the backend returns as text (besides svg).
const TEXT = new Set(["json", "html", "htm", "yaml", "yml", "toml", "md", "js", "jsx", "ts", "tsx", "txt", "xml", "csv", "css"]);

export type FileKind = "folder" | "image" | "text" | "file";

export function fileKind(item: R2Item): FileKind {
  if (item.folder) return "folder";
  const ext = extension(item.key);
  if (IMAGE.has(ext)) return "image";
  return TEXT_ICON.has(ext) ? "text" : "file";
}

export const previewable = (key: string) => {
  const ext = extension(key);
  return IMAGE.has(ext) || TEXT.has(ext);
};
export const isSvg = (key: string) => extension(key) === "svg";
export const isJson = (key: string) => extension(key) === "json";
export const extensionLabel = (key: string) => extension(key).toUpperCase();

export function prettyText(key: string, text: string): string {
  if (!isJson(key)) return text;
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

export function svgDataUrl(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return `data:image/svg+xml;base64,${btoa(binary)}`;
}

// The file name of a local path: after the last "/", else the last "\".
export function localName(path: string, fallback: string): string {
  const slash = path.split("/").pop();
  if (slash && slash !== path) return slash;
  const back = path.split("\\").pop();
  return back || fallback;
}

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

// ---- Folder upload -------------------------------------------------------

export interface LocalEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface WalkResult {
  files: Array<{ local: string; relative: string }>;
  skipped: string[];
}

export const WALK_DEPTH_LIMIT = 32;

// What a folder upload left out, for its toast.
export function skippedNote(skipped: string[]): string {
  if (skipped.length === 0) return "";
  const names = skipped.slice(0, 5).join(", ") + (skipped.length > 5 ? ", ..." : "");
  return ` (${skipped.length} ${skipped.length === 1 ? "entry" : "entries"} skipped: ${names})`;
}

// Every regular file below `root`, with its "/"-separated path below it.
// Links and special files are skipped, and so is anything deeper than the
// limit; each skip is reported by its path below the root.
export async function walkFolder(
  root: string,
  readDir: (path: string) => Promise<LocalEntry[]>,
  depthLimit = WALK_DEPTH_LIMIT,
): Promise<WalkResult> {
  const result: WalkResult = { files: [], skipped: [] };
  const visit = async (dir: string, relative: string, depth: number) => {
    for (const entry of await readDir(dir)) {
      const local = `${dir.replace(/\/$/, "")}/${entry.name}`;
      const below = relative === "" ? entry.name : `${relative}/${entry.name}`;
      if (entry.isSymlink || (!entry.isDirectory && !entry.isFile)) {
        result.skipped.push(below);
      } else if (entry.isDirectory) {
        if (depth >= depthLimit) result.skipped.push(`${below}/`);
        else await visit(local, below, depth + 1);
      } else {
        result.files.push({ local, relative: below });
      }
    }
  };
  await visit(root, "", 1);
  return result;
}

// ---- Folder deletion -----------------------------------------------------

export interface FolderOps {
  list: (prefix: string) => Promise<R2ListResult>;
  remove: (key: string) => Promise<unknown>;
}

// Deletes every object under a prefix ending in "/", then its marker. Each
// round lists from the start again; a round that lists what the round before
// listed deleted nothing, so the loop ends there: an object that cannot go
// away cannot keep it spinning.
export async function deleteFolder(prefix: string, ops: FolderOps): Promise<void> {
  let previous: string | null = null;
  for (;;) {
    const page = await ops.list(prefix);
    const listed = [...page.objects.map((o) => o.key), ...page.delimitedPrefixes].join("\u0000");
    if (listed === previous) break;
    previous = listed;
    for (const object of page.objects) await ops.remove(object.key);
    for (const sub of page.delimitedPrefixes) await deleteFolder(sub, ops);
    if (!page.truncated || !page.cursor) break;
  }
  await ops.remove(prefix).catch(() => undefined);
}
