# add_korvane_test(name SOURCES files... LIBS libraries...): one QtTest executable, registered
# with CTest, run offscreen, linked to the libraries it names and nothing else (a core test
# names korvane_core alone). Tests that name korvane_sim or korvane_testsupport also learn where
# the simulator is and have it built first.
# KEYRING modes...: the test runs inside tests/support/keyring-session.sh, once per mode
# (unlocked, locked, noprovider, nobus), as <name>_<mode>. Every other test gets a session bus
# address that leads nowhere, so no test ever reaches the keyring of the person running it.
# Leaks inside system libraries (D-Bus, reached by the X11 platform) are not ours to fix.
set(KORVANE_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

function(add_korvane_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS;KEYRING")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES OR NOT ARG_LIBS)
    message(FATAL_ERROR "add_korvane_test(${name} SOURCES ... LIBS ...)")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test korvane_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    KORVANE_SHIPPED_DATA="${PROJECT_SOURCE_DIR}/data"
    $<$<BOOL:${KORVANE_SANITIZE}>:KORVANE_SANITIZED>)
  if("korvane_sim" IN_LIST ARG_LIBS OR "korvane_testsupport" IN_LIST ARG_LIBS)
    target_compile_definitions(${name} PRIVATE KORVANE_SIM_PATH="$<TARGET_FILE:korvane-sim>")
    add_dependencies(${name} korvane-sim)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;${KORVANE_LSAN}")
  if(NOT ARG_KEYRING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${environment};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvane-test-bus"
      TIMEOUT 300)
    return()
  endif()
  foreach(mode IN LISTS ARG_KEYRING)
    add_test(NAME ${name}_${mode}
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/keyring-session.sh ${mode} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_${mode} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
  endforeach()
endfunction()
