export * from "./projects";
export * from "./devServer";
export * from "./storage";
export * from "./observability";
export * from "./localState";
export * from "./services";
