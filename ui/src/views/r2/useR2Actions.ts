import { useToast } from "../../components/toast/toastContext";
import { r2Delete, r2Download, r2List, r2Upload } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { chooseFiles, chooseFolder, chooseSavePath, readDir } from "../../lib/shellServices";
import { deleteFolder, lastSegment, localName, plural, skippedNote, walkFolder } from "./r2";
import type { R2ListResult } from "./r2";

// Uploads, downloads, folder creation and deletion in one bucket. Each
// reports through toasts; `after` lists the folder again from the start.
export function useR2Actions(projectPath: string, bucket: string | null, prefix: string, after: () => void, setBusy: (busy: boolean) => void) {
  const { showToast } = useToast();
  const ops = {
    list: (p: string) => r2List<R2ListResult>(projectPath, bucket ?? "", { prefix: p }),
    remove: (key: string) => r2Delete(projectPath, bucket ?? "", key),
  };
  const removeKey = (key: string) => (key.endsWith("/") ? deleteFolder(key, ops) : ops.remove(key));

  const uploadFiles = async () => {
    if (!bucket) return;
    const picked = await chooseFiles("Upload files").catch((e: unknown) => {
      showToast("error", failureText(e));
      return [];
    });
    if (picked.length === 0) return;
    setBusy(true);
    try {
      for (const path of picked) await r2Upload(projectPath, bucket, prefix + localName(path, "file"), path);
      showToast("success", `${plural(picked.length, "file")} uploaded`);
      after();
    } catch (error) {
      showToast("error", `Upload failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const uploadFolder = async () => {
    if (!bucket) return;
    const root = await chooseFolder("Upload folder").catch((e: unknown) => {
      showToast("error", failureText(e));
      return null;
    });
    if (!root) return;
    setBusy(true);
    const name = lastSegment(root.replace(/\/+$/, "")) || "folder";
    try {
      const walk = await walkFolder(root, readDir);
      for (const file of walk.files) await r2Upload(projectPath, bucket, `${prefix}${name}/${file.relative}`, file.local);
      showToast("success", `Folder "${name}" uploaded${skippedNote(walk.skipped)}`);
      after();
    } catch (error) {
      showToast("error", `Upload failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const createFolder = async (name: string) => {
    if (!bucket) return false;
    try {
      await r2Upload(projectPath, bucket, `${prefix}${name}/`, "");
    } catch (error) {
      showToast("error", failureText(error));
      return false;
    }
    showToast("success", `Folder "${name}" created`);
    after();
    return true;
  };

  const download = async (key: string) => {
    if (!bucket) return;
    try {
      const destination = await chooseSavePath(lastSegment(key));
      if (!destination) return;
      await r2Download(projectPath, bucket, key, destination);
      showToast("success", `"${lastSegment(key)}" downloaded`);
    } catch (error) {
      showToast("error", `Download failed: ${failureText(error)}`);
    }
  };

  const deleteOne = async (key: string, label: string) => {
    try {
      await removeKey(key);
      showToast("success", `"${label}" deleted`);
      after();
    } catch (error) {
      showToast("error", failureText(error));
    }
  };

  const deleteMany = async (keys: string[]) => {
    try {
      for (const key of keys) await removeKey(key);
      showToast("success", `${plural(keys.length, "item")} deleted`);
      after();
      return true;
    } catch (error) {
      showToast("error", failureText(error));
      return false;
    }
  };

  return { uploadFiles, uploadFolder, createFolder, download, deleteOne, deleteMany };
}
