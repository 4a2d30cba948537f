//# The connect-mode worker: the user's worker runs in its own dev server and
//# this one serves only the inspection API. Slots are filled as in wrapper.ts.
// Auto-generated Tollbrook Connect Mode worker
// This worker provides the Tollbrook API for dashboard access
// User's worker runs separately and shares the same .wrangler/state directory

//#slot imports
import tollbrookApi from "../src/index";
//#end

export default {
  fetch(request: Request, env: Record<string, unknown>, ctx: ExecutionContext) {
    return tollbrookApi.fetch(request, env, ctx);
  },
};
