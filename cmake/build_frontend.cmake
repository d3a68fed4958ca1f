# Builds the page: `npm ci` when node_modules is missing or older than the
# lock file, then `npm run build` (writes dist/).
# Usage: cmake -DFRONTEND=<folder> -P build_frontend.cmake
find_program(NPM npm REQUIRED)
set(lock "${FRONTEND}/package-lock.json")
set(marker "${FRONTEND}/node_modules/.package-lock.json")
if(NOT EXISTS "${marker}" OR (EXISTS "${lock}" AND "${lock}" IS_NEWER_THAN "${marker}"))
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${NPM} run build
  WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)
