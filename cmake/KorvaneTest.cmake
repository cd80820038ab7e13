# add_korvane_test(name sources...): one QtTest executable, registered with CTest,
# linked to every library, run offscreen, told where the simulator and test data are.
# Leaks inside system libraries (D-Bus, reached by the X11 platform) are not ours to fix.
set(KORVANE_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

function(add_korvane_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korvane_ui korvane_cli korvane_core korvane_sim Qt6::Test korvane_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KORVANE_SIM_PATH="$<TARGET_FILE:korvane-sim>"
    KORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    KORVANE_SHIPPED_DATA="${PROJECT_SOURCE_DIR}/data"
    $<$<BOOL:${KORVANE_SANITIZE}>:KORVANE_SANITIZED>)
  add_dependencies(${name} korvane-sim)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;${KORVANE_LSAN}"
    TIMEOUT 300)
endfunction()
