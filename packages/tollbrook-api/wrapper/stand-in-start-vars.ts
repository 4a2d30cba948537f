// Stands in for the start-vars.json file the backend writes into the private
// wrapper folder for each start; the generator imports that file in its place.

export default {
  TOLLBROOK_SECRET: "",
  TOLLBROOK_HEALTH_NONCE: "",
  TOLLBROOK_UI_ORIGINS: "",
};
