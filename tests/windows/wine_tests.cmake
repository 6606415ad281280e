# Cross-built tests run under Wine: every test program made from here on
# runs through tests/windows/wine.sh in a prefix of this build's own, which
# the first test of a run makes (or finds) and the last removes with its
# server. ctest adds those two to any selection of tests that needs them.
set(STAGEVIEW_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
set(STAGEVIEW_WINE "${CMAKE_CURRENT_LIST_DIR}/wine.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${STAGEVIEW_WINE};${STAGEVIEW_WINE_PREFIX}")

add_test(NAME wine_start COMMAND "${STAGEVIEW_WINE}" "${STAGEVIEW_WINE_PREFIX}" --start)
add_test(NAME wine_stop COMMAND "${STAGEVIEW_WINE}" "${STAGEVIEW_WINE_PREFIX}" --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows TIMEOUT 60)
add_subdirectory(windows/package)
add_subdirectory(windows/stagetool)
