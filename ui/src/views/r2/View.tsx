import { ChevronDown, FolderOpen, FolderPlus, Grid3x3, HardDrive, List, Search, Trash2, Upload, X } from "lucide-react";
import { useEffect, useState } from "react";
import { StorageLayout } from "../../components/storage/StorageLayout";
import { Badge } from "../../components/ui/Badge";
import { BindingList } from "../../components/ui/BindingList";
import { Button } from "../../components/ui/Button";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../components/ui/DropdownMenu";
import { EmptyState } from "../../components/ui/EmptyState";
import { IconButton } from "../../components/ui/IconButton";
import { Input } from "../../components/ui/Input";
import { LoadFailure } from "../../components/ui/LoadFailure";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { useDebounced } from "../../hooks/useDebounced";
import type { ViewProps } from "../types";
import { NewFolderDialog } from "./NewFolderDialog";
import { PreviewDialog } from "./PreviewDialog";
import { R2Grid, R2List } from "./R2Items";
import { deleteDescription, displayName, lastSegment, listingArgs, pathPrefix, plural } from "./r2";
import type { R2Item } from "./r2";
import { useR2Actions } from "./useR2Actions";
import { useR2Listing } from "./useR2Listing";

const EXAMPLE = ["[[r2_buckets]]", 'binding = "MY_BUCKET"', 'bucket_name = "my-bucket"'].join("\n");

// In a narrow pane the toolbar keeps one line: the filter takes what is left,
// Upload and Folder show only icons, and no divider dangles where it wraps.
const narrowHidden = "@max-[600px]:sr-only";
const divider = "h-5 w-px bg-gray-200 @max-[600px]:hidden";

export default function R2View({ project }: ViewProps) {
  const bindings = project.bindings.r2Buckets;
  const [bucket, setBucket] = useState<string | null>(bindings[0]?.binding ?? null);
  const [path, setPath] = useState<string[]>([]);
  const [mode, setMode] = useState<"list" | "grid">("list");
  const [filter, setFilter] = useState("");
  const [settledFilter, setSettledFilter] = useDebounced(filter);
  const [subfolders, setSubfolders] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [preview, setPreview] = useState<R2Item | null>(null);
  const [newFolder, setNewFolder] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [bulkDeleting, setBulkDeleting] = useState(false);
  const [working, setWorking] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (bucket === null || !bindings.some((b) => b.binding === bucket)) setBucket(bindings[0]?.binding ?? null);
  }, [bindings, bucket]);

  const prefix = pathPrefix(path);
  const { prefix: listPrefix, delimiter } = listingArgs(path, settledFilter, subfolders);
  const listing = useR2Listing(project.path, bucket, listPrefix, delimiter);
  const searchingBelow = settledFilter.trim() !== "" && subfolders;
  useEffect(() => setSelection(new Set()), [bucket, prefix, listPrefix, delimiter]);
  const reload = () => {
    setSelection(new Set());
    void listing.reload();
  };
  const actions = useR2Actions(project.path, bucket, prefix, reload, setBusy);

  if (bindings.length === 0) {
    return (
      <EmptyState
        icon={HardDrive}
        title="No R2 Buckets"
        description="Add an R2 bucket binding to your wrangler.toml configuration to start storing objects."
        codeExample={EXAMPLE}
      />
    );
  }

  const goTo = (next: string[]) => {
    setPath(next);
    setFilter("");
    setSettledFilter("");
  };
  const chooseBucket = (next: string) => {
    setBucket(next);
    setSubfolders(false);
    goTo([]);
  };
  const nameOf = (item: R2Item) => displayName(item, prefix, searchingBelow);
  const items = listing.items;
  const loading = listing.loading || busy;

  const confirmOne = async () => {
    if (deleting === null) return;
    setWorking(true);
    const key = deleting;
    await actions.deleteOne(key, key.startsWith(prefix) ? key.slice(prefix.length).replace(/\/$/, "") : lastSegment(key));
    setWorking(false);
    setDeleting(null);
  };
  const confirmMany = async () => {
    setWorking(true);
    if (await actions.deleteMany([...selection])) setSelection(new Set());
    setWorking(false);
    setBulkDeleting(false);
  };

  const itemProps = {
    items,
    nameOf,
    insideFolder: path.length > 0,
    selection,
    onToggle: (key: string) =>
      setSelection((current) => {
        const next = new Set(current);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    onToggleAll: () =>
      setSelection(items.length > 0 && items.every((i) => selection.has(i.key)) ? new Set() : new Set(items.map((i) => i.key))),
    onUp: () => goTo(path.slice(0, -1)),
    onEnter: (item: R2Item) => goTo([...path, lastSegment(item.key.replace(/\/$/, ""))]),
    onPreview: setPreview,
    onDownload: (key: string) => void actions.download(key),
    onDelete: setDeleting,
  };

  const crumbs = bucket
    ? [bucket, ...path].map((name, i) => (
        <button key={i} type="button" className="hover:underline" onClick={() => goTo(path.slice(0, i))}>
          {name}
        </button>
      ))
    : [];

  return (
    <StorageLayout
      root="R2"
      path={crumbs}
      onRefresh={reload}
      refreshing={listing.loading}
      canRefresh={bucket !== null}
      side={<BindingList icon={HardDrive} title="Buckets" bindings={bindings} selected={bucket} onSelect={(b) => chooseBucket(b.binding)} />}
    >
      <div className="flex flex-wrap items-center gap-2 border-b border-gray-200 px-3 py-2" data-testid="r2-toolbar">
        <div className="relative min-w-32 max-w-56 flex-1">
          <Search className="pointer-events-none absolute left-2 top-2.5 h-4 w-4 text-gray-400" />
          <Input className={cn("pl-7", filter !== "" && "pr-7")} placeholder="Filter by prefix..." value={filter} onChange={(e) => setFilter(e.target.value)} />
          {filter !== "" && (
            <IconButton label="Clear filter" icon={X} iconClassName="h-3.5 w-3.5" className="absolute right-2 top-2.5 rounded text-gray-500" onClick={() => setFilter("")} />
          )}
        </div>
        {filter.trim() !== "" && (
          <Button variant={subfolders ? "secondary" : "ghost"} size="sm" aria-pressed={subfolders} onClick={() => setSubfolders(!subfolders)}>
            Subfolders
          </Button>
        )}
        <span className={divider} />
        {selection.size > 0 && (
          <Button variant="destructive" size="sm" onClick={() => setBulkDeleting(true)}>
            <Trash2 className="h-3.5 w-3.5" /> Delete
          </Button>
        )}
        <div className="flex rounded-md border border-gray-300">
          <IconButton label="List view" icon={List} className={cn("p-1.5", mode === "list" && "bg-gray-100")} onClick={() => setMode("list")} />
          <IconButton label="Grid view" icon={Grid3x3} className={cn("p-1.5", mode === "grid" && "bg-gray-100")} onClick={() => setMode("grid")} />
        </div>
        <span className={divider} />
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" size="sm" title="Upload" disabled={!bucket || busy}>
              {busy ? <Spinner className="h-3.5 w-3.5" /> : <Upload className="h-3.5 w-3.5" />} <span className={narrowHidden}>Upload</span>{" "}
              <ChevronDown className="h-3.5 w-3.5" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            <DropdownMenuItem onClick={() => void actions.uploadFiles()}>Files</DropdownMenuItem>
            <DropdownMenuItem onClick={() => void actions.uploadFolder()}>Folder</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <Button variant="outline" size="sm" title="New Folder" disabled={!bucket} onClick={() => setNewFolder(true)}>
          <FolderPlus className="h-3.5 w-3.5" /> <span className={narrowHidden}>Folder</span>
        </Button>
        <div className="ml-auto flex items-center gap-2">
          {selection.size > 0 && (
            <Badge variant="info" className="gap-1">
              {selection.size} selected
              <IconButton label="Clear selection" icon={X} iconClassName="h-3 w-3" className="rounded-full" onClick={() => setSelection(new Set())} />
            </Badge>
          )}
          {!listing.error && <Badge variant="secondary">{items.length} items</Badge>}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        {!bucket ? (
          <p className="p-8 text-center text-sm text-gray-500">Select a bucket</p>
        ) : loading ? (
          <p className="flex items-center justify-center gap-2 p-8 text-sm text-gray-500"><Spinner /> {busy ? "Working..." : "Loading files..."}</p>
        ) : listing.error ? (
          <LoadFailure what="files" error={listing.error} onRetry={() => void listing.reload()} />
        ) : (
          <>
            {mode === "grid" ? <R2Grid {...itemProps} /> : <R2List {...itemProps} />}
            {items.length === 0 && (
              <div className="flex flex-col items-center gap-1 p-8 text-center text-sm text-gray-500">
                <FolderOpen className="h-8 w-8 text-gray-300" />
                <p className="font-medium">Empty folder</p>
                <p>{mode === "grid" ? "Upload files or create a folder to get started" : "Upload files or create a folder"}</p>
              </div>
            )}
            {listing.hasMore && (
              <div className="flex justify-center p-3">
                <Button variant="outline" size="sm" disabled={listing.loadingMore} onClick={listing.loadMore}>
                  {listing.loadingMore ? (
                    <>
                      <Spinner /> Loading...
                    </>
                  ) : (
                    "Load More"
                  )}
                </Button>
              </div>
            )}
          </>
        )}
      </div>
      {preview && bucket && (
        <PreviewDialog projectPath={project.path} bucket={bucket} item={preview} onClose={() => setPreview(null)} onDownload={(key) => void actions.download(key)} />
      )}
      <NewFolderDialog isOpen={newFolder} path={path} onClose={() => setNewFolder(false)} onCreate={actions.createFolder} />
      <ConfirmDialog
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => void confirmOne()}
        title="Delete File?"
        description={deleteDescription(deleting ?? "")}
        confirmText="Delete"
        variant="danger"
        loading={working}
      />
      <ConfirmDialog
        isOpen={bulkDeleting}
        onClose={() => setBulkDeleting(false)}
        onConfirm={() => void confirmMany()}
        title="Delete Selected Files?"
        description={`This will permanently delete ${plural(selection.size, "selected file")}. This action cannot be undone.`}
        confirmText="Delete"
        variant="danger"
        loading={working}
      />
    </StorageLayout>
  );
}
