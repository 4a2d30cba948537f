export { invoke, Channel } from "./invoke";
export { listen } from "./events";
export type { Event, UnlistenFn } from "./events";
export { transport } from "./channel";
