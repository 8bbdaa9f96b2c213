# Settings every target of the project shares: warnings and strict Qt defines.
add_library(tunoka_common INTERFACE)
target_compile_options(tunoka_common INTERFACE -Wall -Wextra -pedantic)
target_compile_definitions(tunoka_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# tunoka_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [GUI])
# Registers a QtTest executable with CTest. Every test runs offscreen with a time limit;
# GUI tests that use Qt WebEngine get the flags it needs as root and without a GPU.
function(tunoka_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE tunoka_common Qt6::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(env
        "QT_QPA_PLATFORM=offscreen"
        "QTWEBENGINE_DISABLE_SANDBOX=1"
        "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-background-networking --disable-component-update --disable-sync --autoplay-policy=no-user-gesture-required"
        "TUNOKA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(TARGET tunoka-service)
        list(APPEND env "TUNOKA_SERVICE_EXE=$<TARGET_FILE:tunoka-service>")
        add_dependencies(${T_NAME} tunoka-service)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
