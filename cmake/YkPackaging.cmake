# Installation and the Debian package.
#
#   cmake -S . -B build -DYK_PLUGIN_INSTALL_DIR=/opt/pos/paysystems
#   cmake --install build --prefix /usr        # the plug-in into YK_PLUGIN_INSTALL_DIR
#   (cd build && cpack -G DEB)                  # yandexkassa-plugin_<version>_<arch>.deb
include(GNUInstallDirs)

install(TARGETS yandexkassa LIBRARY DESTINATION ${YK_PLUGIN_INSTALL_DIR} COMPONENT plugin)
if(TARGET log4qt)
    # The stand-in for Log4Qt goes beside the plug-in, which finds it through
    # its run path; a host with the real Log4Qt gets a plug-in linked to that.
    install(TARGETS log4qt LIBRARY DESTINATION ${YK_PLUGIN_INSTALL_DIR} NAMELINK_SKIP COMPONENT plugin)
    set_target_properties(yandexkassa PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plugin)
install(FILES scripts/yandexkassa.conf.example DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plugin)

set(CPACK_PACKAGE_NAME "yandexkassa-plugin")
set(CPACK_PACKAGE_VENDOR "Point-of-sale payment plug-ins")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Yandex.Kassa payment plug-in for the point-of-sale host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Payment plug-in developers <dev@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
