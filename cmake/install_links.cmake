# Runs at install time (see install_layout.cmake), after the version folder
# is in place; QUILL_VERSION is set by the install code before it.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(lib "${prefix}/lib/quillark")

# `current` changes by renaming a new link over it: a start never finds none.
set(staged "${lib}/.update-link-install")
file(REMOVE "${staged}")
file(CREATE_LINK "${QUILL_VERSION}" "${staged}" SYMBOLIC)
file(RENAME "${staged}" "${lib}/current")
message(STATUS "Linking: ${lib}/current -> ${QUILL_VERSION}")

file(MAKE_DIRECTORY "${prefix}/bin")
file(CREATE_LINK "../lib/quillark/current/bin/quillark" "${prefix}/bin/quillark" SYMBOLIC)
message(STATUS "Linking: ${prefix}/bin/quillark -> ../lib/quillark/current/bin/quillark")

# The entry names the final prefix (without DESTDIR): it is read on this machine.
set(program "${CMAKE_INSTALL_PREFIX}/lib/quillark/current/bin/quillark")
if(program MATCHES "[ \"'\\\\$`]")
  string(REGEX REPLACE "([\"\\\\$`])" "\\\\\\1" quoted "${program}")
  set(program "\"${quoted}\"")
endif()
file(MAKE_DIRECTORY "${prefix}/share/applications")
file(WRITE "${prefix}/share/applications/quillark.desktop" "[Desktop Entry]
Type=Application
Name=quillARK
Comment=Local-first AI agent & full MCP host
Exec=${program}
Icon=${CMAKE_INSTALL_PREFIX}/lib/quillark/current/share/quillark/icon.png
Terminal=false
Categories=Utility;
StartupNotify=false
")
message(STATUS "Installing: ${prefix}/share/applications/quillark.desktop")
