# Installation (GNUInstallDirs) and the Debian package (CPack). Included by CMakeLists.txt.
include(GNUInstallDirs)

# Where the package puts the worker and its policy, as the program checks them.
configure_file(${PROJECT_SOURCE_DIR}/cmake/instalacion.hpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generado/lib/instalacion.hpp @ONLY)

# The releases, newest first (paquete/versiones): the metainfo's list and the changelog.
file(STRINGS ${PROJECT_SOURCE_DIR}/paquete/versiones DUVANTA_VERSIONES REGEX "^[0-9]")
list(GET DUVANTA_VERSIONES 0 ultima)
if(NOT ultima MATCHES "^([0-9.]+) ([0-9]+-[0-9]+-[0-9]+) (.+)$" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "paquete/versiones must start with the project version ${PROJECT_VERSION}")
endif()
set(DUVANTA_FECHA_VERSION ${CMAKE_MATCH_2})
set(DUVANTA_VERSIONES_XML "")
foreach(linea ${DUVANTA_VERSIONES})
  string(REGEX MATCH "^([0-9.]+) ([0-9-]+) (.+)$" _ "${linea}")
  string(APPEND DUVANTA_VERSIONES_XML
    "    <release version=\"${CMAKE_MATCH_1}\" date=\"${CMAKE_MATCH_2}\">\n"
    "      <description><p>${CMAKE_MATCH_3}</p></description>\n    </release>\n")
endforeach()

if(WIN32)
  return()
endif()

set(DATOS ${CMAKE_CURRENT_BINARY_DIR}/paquete)
set(ID_APP org.duvanta.Duvanta)
set(RUTA_TRABAJADOR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/duvanta/duvanta)

# Made at build time: the policy (the program's own text), the icons, the manual page and
# the changelog, both compressed as Debian wants them.
add_executable(duvanta_politica tools/politica/politica.cpp)
target_link_libraries(duvanta_politica PRIVATE duvanta_core)
add_custom_command(OUTPUT ${DATOS}/org.duvanta.paquete.policy
  COMMAND duvanta_politica ${RUTA_TRABAJADOR} > ${DATOS}/org.duvanta.paquete.policy
  DEPENDS duvanta_politica VERBATIM)

find_program(DUVANTA_CONVERT convert REQUIRED)
set(TAMANOS_ICONO 16 22 24 32 48 64 128 256)
set(iconos)
foreach(t ${TAMANOS_ICONO})
  set(icono ${DATOS}/iconos/${t}x${t}/${ID_APP}.png)
  add_custom_command(OUTPUT ${icono}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DATOS}/iconos/${t}x${t}
    # Without dates in the file, so that every build makes the same bytes.
    COMMAND ${DUVANTA_CONVERT} ${PROJECT_SOURCE_DIR}/ui/icono.png -filter Lanczos -resize ${t}x${t}
            -strip -define png:exclude-chunks=date,time ${icono}
    DEPENDS ${PROJECT_SOURCE_DIR}/ui/icono.png VERBATIM)
  list(APPEND iconos ${icono})
  install(FILES ${icono} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${t}x${t}/apps)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/paquete/duvanta.1.in ${DATOS}/duvanta.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/paquete/${ID_APP}.metainfo.xml.in ${DATOS}/${ID_APP}.metainfo.xml @ONLY)
set(cambios "")
foreach(linea ${DUVANTA_VERSIONES})
  string(REGEX MATCH "^([0-9.]+) ([0-9-]+) (.+)$" _ "${linea}")
  set(version ${CMAKE_MATCH_1})
  set(nota ${CMAKE_MATCH_3})
  execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE fecha
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND cambios "duvanta (${version}) stable; urgency=medium\n\n  * ${nota}\n\n"
    " -- Duvanta <${DUVANTA_CORREO_SOPORTE}>  ${fecha}\n\n")
endforeach()
file(WRITE ${DATOS}/changelog.in "${cambios}")
configure_file(${DATOS}/changelog.in ${DATOS}/changelog COPYONLY)
foreach(texto duvanta.1 changelog)
  add_custom_command(OUTPUT ${DATOS}/${texto}.gz
    COMMAND gzip -9nc ${DATOS}/${texto} > ${DATOS}/${texto}.gz
    DEPENDS ${DATOS}/${texto} VERBATIM)
endforeach()
add_custom_target(duvanta_datos ALL DEPENDS
  ${DATOS}/org.duvanta.paquete.policy ${iconos} ${DATOS}/duvanta.1.gz ${DATOS}/changelog.gz)

# The program, and the same program as the root worker.
install(TARGETS duvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS duvanta RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/duvanta)
install(FILES ${DATOS}/org.duvanta.paquete.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${PROJECT_SOURCE_DIR}/paquete/${ID_APP}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DATOS}/${ID_APP}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${DATOS}/duvanta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/paquete/copyright ${DATOS}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack in the build directory (scripts/empaquetar.sh). Configure with
# -DCMAKE_INSTALL_PREFIX=/usr: the program looks for the package's worker under the prefix
# it was built for.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvanta)
set(CPACK_PACKAGE_VENDOR "Duvanta")
set(CPACK_PACKAGE_CONTACT "Duvanta <${DUVANTA_CORREO_SOPORTE}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web browser through a second network adapter")
# The extended description; the synopsis is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Duvanta keeps the main network adapter as the computer's route, switches the\n"
  "second one on and opens the chosen browser with its own profile, pointed at a\n"
  "loopback SOCKS5 proxy whose connections and name lookups leave through the\n"
  "second adapter. Its window is in Spanish.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DUVANTA_PREFIJO_DESCARGA})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The worker runs through pkexec and switches links with iproute2.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, iproute2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firefox-esr | firefox, chromium")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/paquete/postrm)
# cpack builds what it packages; nothing else (the tests) needs building for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
