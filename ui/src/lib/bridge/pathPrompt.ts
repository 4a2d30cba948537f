// The in-page stand-ins for the native file dialogs in browser mode: a small
// modal with one text field, and the question a save dialog asks before it
// replaces a file.

export interface PathPromptRequest {
  title: string;
  label: string;
  initial: string;
  multiline: boolean;
}

// Resolves with the typed text, or null on cancel.
export type PathPrompt = (request: PathPromptRequest) => Promise<string | null>;

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel: string;
}

// Resolves true only when the user chose the confirming button.
export type ConfirmPrompt = (request: ConfirmRequest) => Promise<boolean>;

// A modal card on a backdrop with Cancel and a submit button, which answers
// `submitted()`; Escape and Cancel answer `cancelled`. Returns Cancel.
function pageModal<T>(
  role: "dialog" | "alertdialog",
  title: string,
  submitLabel: string,
  cancelled: T,
  body: HTMLElement[],
  submitted: () => T,
  resolve: (value: T) => void,
): HTMLElement {
  const backdrop = document.createElement("div");
  backdrop.className = "fixed inset-0 z-[1000] flex items-center justify-center bg-black/50";
  backdrop.setAttribute("role", role);
  backdrop.setAttribute("aria-modal", "true");
  backdrop.setAttribute("aria-label", title);

  const card = document.createElement("form");
  card.className =
    "max-h-full w-[28rem] max-w-[90vw] overflow-y-auto rounded-lg bg-white p-4 text-sm text-gray-900 shadow-xl dark:bg-gray-900 dark:text-gray-100";

  const heading = document.createElement("h2");
  heading.className = "mb-2 font-semibold";
  heading.textContent = title;

  const buttons = document.createElement("div");
  buttons.className = "mt-3 flex justify-end gap-2";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "rounded px-3 py-1 hover:bg-gray-100 dark:hover:bg-gray-800";
  cancel.textContent = "Cancel";
  const ok = document.createElement("button");
  ok.type = "submit";
  ok.className = "rounded bg-coral-dark px-3 py-1 text-white hover:bg-coral-darker";
  ok.textContent = submitLabel;
  buttons.append(cancel, ok);
  card.append(heading, ...body, buttons);
  backdrop.append(card);

  const finish = (value: T) => {
    backdrop.remove();
    resolve(value);
  };
  cancel.addEventListener("click", () => finish(cancelled));
  card.addEventListener("submit", (event) => {
    event.preventDefault();
    finish(submitted());
  });
  backdrop.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    // The dialog under it (the project picker) keeps its place.
    event.stopPropagation();
    finish(cancelled);
  });
  document.body.append(backdrop);
  return cancel;
}

export const domPathPrompt: PathPrompt = (request) =>
  new Promise((resolve) => {
    const label = document.createElement("label");
    label.className = "mb-1 block text-xs text-gray-500";
    label.textContent = request.label;

    const field = request.multiline
      ? document.createElement("textarea")
      : document.createElement("input");
    field.className =
      "w-full rounded border border-gray-300 bg-transparent px-2 py-1 font-mono dark:border-gray-700";
    field.value = request.initial;
    field.setAttribute("aria-label", request.label);
    field.dataset.testid = "path-prompt-input";

    const answer = () => (field.value.trim() === "" ? null : field.value.trim());
    pageModal<string | null>("dialog", request.title, "OK", null, [label, field], answer, resolve);
    field.focus();
  });

export const domConfirmPrompt: ConfirmPrompt = (request) =>
  new Promise((resolve) => {
    const message = document.createElement("p");
    message.className = "break-words text-gray-600 dark:text-gray-300";
    message.textContent = request.message;
    // The safe answer has the focus, as in the native question.
    pageModal("alertdialog", request.title, request.confirmLabel, false, [message], () => true, resolve).focus();
  });
