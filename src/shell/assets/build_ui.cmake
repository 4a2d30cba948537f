# Builds ui/dist with the UI's own npm scripts; fails with the fix when the
# UI's packages are not installed. Inputs: UI_DIR, NPM, STAMP.

if(NOT NPM OR NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "The UI's npm packages are missing. Run: npm ci --prefix ui")
endif()
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The UI build failed (npm run build in ${UI_DIR})")
endif()
file(TOUCH "${STAMP}")
