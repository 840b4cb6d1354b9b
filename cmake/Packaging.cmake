# The installed tree and the Debian package.
#
#   bin/                                   ostrelle, ostrelle-crypt (their own install rules)
#   lib/ostrelle/plugins/imageformats/     the ICO reader; Startup looks here from bin/
#   lib/ostrelle/plugins/printsupport/     the CUPS print plugin, for window.print()
#   share/applications, share/metainfo     menu entry and AppStream description
#   share/icons/hicolor/NxN/apps/          the brand icon, drawn by res/make_icons.py
#   share/man/man1                         ostrelle(1), ostrelle-crypt(1)
#   share/doc/PACKAGE                      operators' and web developers' documents, and
#                                          examples/ (zel_config, an autostart entry)
#   share/lintian/overrides/PACKAGE        lintian tags that do not apply, with reasons
#
# cpack -G DEB (or the target "package") makes PACKAGE_VERSION_ARCH.deb for /usr, with its
# dependencies found by dpkg-shlibdeps. PACKAGE names the engine the build carries: "ostrelle"
# for QtWebKit, "ostrelle-webengine" for QtWebEngine. Both install the same files, so each
# conflicts with and replaces the other: apt swaps one for the other, dpkg never lets one
# overwrite the other's files unasked (docs/deploying.md).

set(OSTRELLE_APP_ID "example.ostrelle.Ostrelle")
set(OSTRELLE_MAINTAINER "Ostrelle developers <ostrelle@ostrelle.example>")
# The date of this version's release, for the changelog, the metainfo and the manual pages.
set(OSTRELLE_RELEASE_DATE "2026-12-18")
set(OSTRELLE_RELEASE_DATE_RFC2822 "Fri, 18 Dec 2026 12:00:00 +0000")

if(OSTRELLE_ENGINE STREQUAL "webengine")
    set(OSTRELLE_PACKAGE ostrelle-webengine)
    set(_other_package ostrelle)
else()
    set(OSTRELLE_PACKAGE ostrelle)
    set(_other_package ostrelle-webengine)
endif()

set(_src ${CMAKE_SOURCE_DIR}/packaging)
set(_out ${CMAKE_BINARY_DIR}/packaging)
# Debian wants the copyright and changelog under the package's own name.
set(_doc share/doc/${OSTRELLE_PACKAGE})

get_target_property(_qico_plugin Qt5::QICOPlugin LOCATION)
install(FILES ${_qico_plugin} DESTINATION lib/ostrelle/plugins/imageformats)
get_target_property(_qcups_plugin Qt5::QCupsPrinterSupportPlugin LOCATION)
install(FILES ${_qcups_plugin} DESTINATION lib/ostrelle/plugins/printsupport)

configure_file(${_src}/ostrelle.desktop.in ${_out}/${OSTRELLE_APP_ID}.desktop @ONLY)
configure_file(${_src}/ostrelle.metainfo.xml.in ${_out}/${OSTRELLE_APP_ID}.metainfo.xml @ONLY)
configure_file(${_src}/zel_config.example.in ${_out}/zel_config @ONLY)
configure_file(${_src}/ostrelle-autostart.desktop.in
    ${_out}/autostart/${OSTRELLE_APP_ID}.desktop @ONLY)
configure_file(${_src}/lintian-overrides.in ${_out}/lintian-overrides @ONLY)
install(FILES ${_out}/${OSTRELLE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_out}/${OSTRELLE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_out}/zel_config DESTINATION ${_doc}/examples)
# Optional: the operator copies it to /etc/xdg/autostart to start the shell at every login.
install(FILES ${_out}/autostart/${OSTRELLE_APP_ID}.desktop DESTINATION ${_doc}/examples/autostart)
# lintian's hardening tags that do not apply here, each with its reason.
install(FILES ${_out}/lintian-overrides DESTINATION share/lintian/overrides
    RENAME ${OSTRELLE_PACKAGE})
install(FILES ${_src}/copyright
    ${CMAKE_SOURCE_DIR}/docs/deploying.md ${CMAKE_SOURCE_DIR}/docs/bridge.md
    ${CMAKE_SOURCE_DIR}/docs/cipher.md ${CMAKE_SOURCE_DIR}/docs/zel.d.ts
    ${CMAKE_SOURCE_DIR}/docs/web-platform.md
    DESTINATION ${_doc})

# The hicolor sizes desktops ask for, drawn from the same geometry as the window icon.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icons)
foreach(size 16 22 24 32 48 64 128 256)
    set(_png ${_out}/icons/${size}x${size}/${OSTRELLE_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${size}x${size}
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/res/make_icons.py --png ${size} ${_png}
        DEPENDS ${CMAKE_SOURCE_DIR}/res/make_icons.py
        COMMENT "Drawing the ${size}x${size} desktop icon")
    install(FILES ${_png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    list(APPEND _icons ${_png})
endforeach()

# Debian wants the changelog and the manual pages compressed, reproducibly (gzip -n).
set(_gz)
if(UNIX)
    find_program(OSTRELLE_GZIP gzip REQUIRED)
    foreach(page ostrelle.1 ostrelle-crypt.1 changelog)
        configure_file(${_src}/${page}.in ${_out}/${page} @ONLY)
        add_custom_command(OUTPUT ${_out}/${page}.gz
            COMMAND ${OSTRELLE_GZIP} -9nf -k ${_out}/${page}
            DEPENDS ${_out}/${page})
        list(APPEND _gz ${_out}/${page}.gz)
    endforeach()
    install(FILES ${_out}/ostrelle.1.gz ${_out}/ostrelle-crypt.1.gz DESTINATION share/man/man1)
    install(FILES ${_out}/changelog.gz DESTINATION ${_doc})
endif()
add_custom_target(packaging-data ALL DEPENDS ${_icons} ${_gz})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${OSTRELLE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrelle developers")
set(CPACK_PACKAGE_CONTACT ${OSTRELLE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OSTRELLE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${_other_package})
set(CPACK_DEBIAN_PACKAGE_REPLACES ${_other_package})
if(OSTRELLE_ENGINE STREQUAL "webengine")
    # QtWebEngineProcess comes with libqt5webenginecore5, which dpkg-shlibdeps names as a
    # library the program links; its resources (.pak files) and locales are read at run time
    # from libqt5webengine-data, which no library lookup finds.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5webengine-data")
    set(_engine_text "QtWebEngine (Chromium-based)")
    set(_other_text "QtWebKit")
else()
    set(_engine_text "QtWebKit")
    set(_other_text "QtWebEngine")
endif()
# The shell's own texts are Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop client of the event-operations service (${ZEL_ENGINE_TITLE})")
# CPack puts the summary first; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ostrelle is the desktop shell of the event-operations service: one browser
window on the service's web application, with a native bridge through which
the application opens sub windows, keeps the user's login cookies across runs,
shows tray notifications and hands over encrypted scripts. The operator's
configuration goes to /etc/ostrelle/zel_config.
.
This package carries the ${_engine_text} build; ${_other_package}
carries the ${_other_text} build of the same shell. Both install the same
files, so only one of the two can be installed.
.
The package also holds ostrelle-crypt, which encrypts scripts for the shell and
computes request signatures for the service side.")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
