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

# AddressSanitizer and UndefinedBehaviorSanitizer over every target of the project (libraries,
# executables, the service and the tests), with the compiler of the normal build. Undefined
# behaviour stops the program, so a test that reaches it fails. scripts/test.sh runs the suite
# once more in such a build.
option(TUNOKA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TUNOKA_SANITIZE_LEAKS "In the sanitizer build, also check the tests for leaks at exit" ON)
if(TUNOKA_SANITIZE AND TUNOKA_FUZZ)
    message(FATAL_ERROR "TUNOKA_SANITIZE and TUNOKA_FUZZ exclude each other: the fuzz build brings "
                        "its own sanitizer flags (scripts/fuzz.sh)")
endif()
if(TUNOKA_SANITIZE)
    target_compile_options(tunoka_common INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(tunoka_common INTERFACE -fsanitize=address,undefined)
endif()

# tunoka_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [TIMEOUT seconds])
# Registers a QtTest executable with CTest. Every test runs offscreen with a time limit;
# Qt WebEngine gets the flags it needs as root and without a GPU, and the panes are drawn as the
# program draws them without a GPU: by Qt Quick's software renderer (app/panedrawing.h).
function(tunoka_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
        "QT_QUICK_BACKEND=software"
        "TUNOKA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(TARGET tunoka-service)
        list(APPEND env "TUNOKA_SERVICE_EXE=$<TARGET_FILE:tunoka-service>")
        add_dependencies(${T_NAME} tunoka-service)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(TUNOKA_SANITIZE)
        # The service a test starts inherits these. Its reports reach the test's output but not its
        # result, so any report in the output fails the test.
        if(TUNOKA_SANITIZE_LEAKS)
            set(asan detect_leaks=1:halt_on_error=1)
        else()
            set(asan detect_leaks=0:halt_on_error=1)
        endif()
        if(tunoka_pagebrowser IN_LIST T_LIBS OR tunoka_paneloader IN_LIST T_LIBS)
            # Qt WebEngine's own code frees some of its objects with another size than it allocated
            # them with (reported inside libQt6WebEngineCore when a page is closed).
            string(APPEND asan :new_delete_type_mismatch=0)
        endif()
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
            "ASAN_OPTIONS=${asan}"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
        set_tests_properties(${T_NAME} PROPERTIES
            FAIL_REGULAR_EXPRESSION "ERROR: (Address|Leak)Sanitizer|runtime error: ")
    endif()
endfunction()
