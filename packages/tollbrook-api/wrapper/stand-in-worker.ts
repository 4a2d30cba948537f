// Stands in for the user's worker while the wrapper templates are type-checked;
// the generator puts the project's own module in its place. Its classes are
// typed loosely on purpose: a project's classes have its own types.

export default {
  async fetch(): Promise<Response> {
    return new Response("stand-in");
  },
};

// A Durable Object class the wrapper re-exports.
export const StandInObject: new (...args: any[]) => any = class {};

// A workflow class the wrapper extends.
export const StandInFlow: new (...args: any[]) => any = class {
  run(): unknown {
    return undefined;
  }
};
