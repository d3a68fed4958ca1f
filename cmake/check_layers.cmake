# Fails when an include or a link points up the module layers, when a module
# other than the shell reaches the desktop half of the platform layer, when
# a public header includes an internal one, or when a file outside
# src/platform/linux/ includes an operating-system header.
#   cmake -DSRC=<src dir> -DLINKS=<module>=<lib>|<lib>,... -P check_layers.cmake
# A module may use modules of lower layers only; one layer's modules stay
# independent of each other.
cmake_minimum_required(VERSION 3.25)
set(QUILL_LAYERS
  "core"
  "platform"
  "settings"
  "logging db secrets http security workflows"
  "mcp_multi llm system update"
  "agent"
  "triggers"
  "shell"
  "app")
# Interfaces whose implementation lives in the desktop half (quill_platform_gui).
set(QUILL_GUI_HEADERS platform/desktop.h)
set(QUILL_GUI_USERS shell app)
# Headers of this operating system and its desktop (POSIX and Linux calls,
# GLib, GTK, WebKit, libsecret, X11): only src/platform/linux/ includes them.
set(QUILL_OS_HEADERS "^(unistd|fcntl|signal|spawn|poll|pwd|pthread|ifaddrs|dirent|dlfcn|termios)\\.h$|^(sys|net|netinet|arpa|linux|gtk|gdk|gio|glib|webkit2|libsoup|libsecret|libdbusmenu-glib|X11)/|^glib")

set(level 0)
foreach(layer IN LISTS QUILL_LAYERS)
  separate_arguments(names UNIX_COMMAND "${layer}")
  foreach(m IN LISTS names)
    set(level_${m} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
foreach(rel IN LISTS sources)
  string(REGEX MATCH "^[^/]+" module "${rel}")
  if(NOT DEFINED level_${module})
    continue()
  endif()
  if(NOT rel MATCHES "^platform/linux/")
    file(STRINGS ${SRC}/${rel} system_includes REGEX "^#include <")
    foreach(line IN LISTS system_includes)
      string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" header "${line}")
      if(header MATCHES "${QUILL_OS_HEADERS}")
        list(APPEND problems "${rel} includes <${header}>, a header of the operating system")
      endif()
    endforeach()
  endif()
  file(STRINGS ${SRC}/${rel} includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" used "${target}")
    if(used STREQUAL module OR NOT DEFINED level_${used})
      # An include within the module, or of a third-party header.
    elseif(NOT level_${used} LESS level_${module})
      list(APPEND problems "${rel} includes ${target}: ${used} is not below ${module}")
    endif()
    if(target IN_LIST QUILL_GUI_HEADERS AND NOT module IN_LIST QUILL_GUI_USERS
       AND NOT rel MATCHES "^platform/linux/gui/")
      list(APPEND problems "${rel} includes ${target}, an interface of the desktop half")
    endif()
    if(target MATCHES "/internal/" AND rel MATCHES "^[^/]+/[^/]+\\.h$")
      list(APPEND problems "public header ${rel} includes internal ${target}")
    endif()
  endforeach()
endforeach()

# LINKS: one "<module>=<libraries joined by |>" entry per module library.
string(REPLACE "," ";" LINKS "${LINKS}")
foreach(entry IN LISTS LINKS)
  string(REGEX REPLACE "=.*" "" module "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" libs "${entry}")
  string(REPLACE "|" ";" libs "${libs}")
  foreach(lib IN LISTS libs)
    if(lib STREQUAL "quill_platform_gui" AND NOT module IN_LIST QUILL_GUI_USERS)
      list(APPEND problems "quill_${module} links quill_platform_gui")
    elseif(lib MATCHES "^quill_(.+)$")
      set(used ${CMAKE_MATCH_1})
      if(used MATCHES "^platform_")
        set(used platform)
      endif()
      if(DEFINED level_${used} AND DEFINED level_${module}
         AND NOT level_${used} LESS level_${module})
        list(APPEND problems "quill_${module} links ${lib}: ${used} is not below ${module}")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Module layering broken:\n  ${text}")
endif()
message(STATUS "Module layers hold")
