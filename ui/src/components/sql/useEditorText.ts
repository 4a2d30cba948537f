import { useRef, useState } from "react";

export interface EditorText {
  // What SqlEditor takes: the text the host last put in, a revision that
  // changes with each put (the same text again still replaces an edited
  // one), and where the editor reports its edits.
  editor: { value: string; revision: number; onChange: (text: string) => void };
  // The editor's text now.
  current: () => string;
  // Replaces the editor's text.
  set: (text: string) => void;
}

// The host's side of the SQL editor's text. Edits land in a ref, not in
// state: a key must not render the host view and the result under it.
export function useEditorText(initial: string): EditorText {
  const [put, setPut] = useState({ value: initial, revision: 0 });
  const live = useRef(initial);
  const [handle] = useState(() => ({
    onChange: (text: string) => {
      live.current = text;
    },
    current: () => live.current,
    set: (text: string) => {
      live.current = text;
      setPut((last) => ({ value: text, revision: last.revision + 1 }));
    },
  }));
  return {
    editor: { value: put.value, revision: put.revision, onChange: handle.onChange },
    current: handle.current,
    set: handle.set,
  };
}
