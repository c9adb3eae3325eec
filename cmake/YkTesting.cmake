# yk_add_qtest(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>] [TIMEOUT <s>])
#
# Builds one QtTest executable and registers it with CTest under the same name.
# Tests run offscreen and with a private settings path so that nothing of the
# developer's machine leaks into them.
function(yk_add_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    find_package(Qt5 REQUIRED COMPONENTS Test)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Core Qt5::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;YANDEXKASSA_SETTINGS_FILE=;${ARG_ENV}")
endfunction()
