# `cmake --install` puts each version in a folder of its own behind a stable
# link, the layout the updater replaces:
#   <prefix>/lib/quillark/<version>/bin/quillark, .../share/quillark/icon.png
#   <prefix>/lib/quillark/current -> <version>
#   <prefix>/bin/quillark -> ../lib/quillark/current/bin/quillark
#   <prefix>/share/applications/quillark.desktop (through `current`)
# Versions installed before stay beside the new one.
set(QUILL_VERSION_DIR lib/quillark/${PROJECT_VERSION})
install(TARGETS quillark RUNTIME DESTINATION ${QUILL_VERSION_DIR}/bin)
install(FILES ${PROJECT_SOURCE_DIR}/frontend/public/icon.png
  DESTINATION ${QUILL_VERSION_DIR}/share/quillark)
install(CODE "set(QUILL_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_links.cmake)
