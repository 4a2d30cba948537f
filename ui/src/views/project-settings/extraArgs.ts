// The value after the first token equal to the flag; "--flag=value" is not read.
export function findArgValue(argumentText: string, flag: string): string | null {
  const tokens = argumentText.split(/\s+/).filter((token) => token !== "");
  const at = tokens.indexOf(flag);
  if (at < 0) return null;
  return tokens[at + 1] ?? null;
}

export function customStateDirectory(savedText: string, projectPath: string): string | null {
  const value = findArgValue(savedText, "--persist-to");
  if (value === null) return null;
  if (value.startsWith("/")) return value;
  return `${projectPath}/${value.replace(/^\.\//, "")}`;
}
