# Windows build (MinGW-w64 cross-build, see mingw-w64.cmake): dependencies from Debian's
# packages and the executable's resources.

# libsodium, cross-built by scripts/sodio_windows.sh into DUVANTA_DEPS.
set(DUVANTA_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Cross-built dependencies")
if(NOT EXISTS ${DUVANTA_DEPS}/libsodium/lib/libsodium.a)
  message(FATAL_ERROR "libsodium for Windows missing: run scripts/sodio_windows.sh ${DUVANTA_DEPS}")
endif()
add_library(duvanta_sodio STATIC IMPORTED)
set_target_properties(duvanta_sodio PROPERTIES
  IMPORTED_LOCATION ${DUVANTA_DEPS}/libsodium/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${DUVANTA_DEPS}/libsodium/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# nlohmann-json is header-only: the Debian headers alone, without the rest of /usr/include.
find_path(DUVANTA_NLOHMANN nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(DUVANTA_INCLUIR ${CMAKE_BINARY_DIR}/incluir)
file(MAKE_DIRECTORY ${DUVANTA_INCLUIR})
file(CREATE_LINK ${DUVANTA_NLOHMANN}/nlohmann ${DUVANTA_INCLUIR}/nlohmann SYMBOLIC)
add_library(duvanta_json INTERFACE)
target_include_directories(duvanta_json SYSTEM INTERFACE ${DUVANTA_INCLUIR})

# Icon (from the page's icon), manifest and version resource of `objetivo`.
function(duvanta_recursos_windows objetivo)
  find_program(DUVANTA_CONVERT convert REQUIRED)
  set(ico ${CMAKE_BINARY_DIR}/duvanta.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${DUVANTA_CONVERT} ${PROJECT_SOURCE_DIR}/ui/icono.png
            -define icon:auto-resize=128,64,48,32,24,16 ${ico}
    DEPENDS ${PROJECT_SOURCE_DIR}/ui/icono.png VERBATIM)
  set(DUVANTA_ICO ${ico})
  # The manifest carries the project version too.
  set(DUVANTA_MANIFIESTO ${CMAKE_BINARY_DIR}/duvanta.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/main/duvanta_windows.manifest.in ${DUVANTA_MANIFIESTO} @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/duvanta.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/main/duvanta_windows.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ico};${DUVANTA_MANIFIESTO}")
  target_sources(${objetivo} PRIVATE ${rc})
endfunction()

# The page's files and the bridge scripts as RCDATA resources of `objetivo`, named by file
# name (the bridge scripts with a "~" the page cannot request).
function(duvanta_pagina_windows objetivo)
  file(GLOB archivos CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*)
  set(rc_texto "")
  foreach(f ${archivos})
    get_filename_component(nombre ${f} NAME)
    # One statement per line: windres would join two adjacent strings.
    string(APPEND rc_texto "LANGUAGE 0, 0\n\"${nombre}\" RCDATA \"${f}\"\n")
  endforeach()
  foreach(js puente puente_webview2)
    string(APPEND rc_texto "LANGUAGE 0, 0\n\"~${js}.js\" RCDATA \"${PROJECT_SOURCE_DIR}/src/bandeja/${js}.js\"\n")
  endforeach()
  set(rc ${CMAKE_BINARY_DIR}/pagina_${objetivo}.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${rc_texto}")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${archivos};${PROJECT_SOURCE_DIR}/src/bandeja/puente.js;${PROJECT_SOURCE_DIR}/src/bandeja/puente_webview2.js")
  target_sources(${objetivo} PRIVATE ${rc})
endfunction()
