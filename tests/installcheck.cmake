# Installs the build into a scratch prefix and loads the installed plug-in the
# way the host does: the plug-in must land in the configured directory and
# find everything it links from there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPLUGIN_DIR=... -DHOST_TOOL=... -P installcheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
if(IS_ABSOLUTE "${PLUGIN_DIR}")
    set(plugin "${PLUGIN_DIR}/libyandexkassa.so")
else()
    set(plugin "${PREFIX}/${PLUGIN_DIR}/libyandexkassa.so")
endif()
if(NOT EXISTS "${plugin}")
    message(FATAL_ERROR "the plug-in is not at ${plugin}")
endif()
execute_process(COMMAND "${HOST_TOOL}" "${plugin}" info
                RESULT_VARIABLE loaded OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT loaded EQUAL 0 OR NOT out MATCHES "className: +YandexKassa")
    message(FATAL_ERROR "the installed plug-in does not load:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
